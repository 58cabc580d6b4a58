// Folding of the code editor: fold regions, the fold gutter, fold animation and focus ranges.
#include "ScadLink/SCADCodeEditor.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "Panelkit/WidgetOptions.h"
#include "SCADStringStep.h"

namespace Kavro {

namespace {

// Tracks, for each line of the document, the bracket nesting at its start, its net change in
// braces, parentheses and brackets, and its block-comment state, all in the line's FoldData; fold
// regions, gutter markers and hidden lines all follow from that data. Fold returns null for a
// block whose user data is missing or is not a FoldData. recalculateFoldRegions rescans lines and
// carries state from one line to the next. findFoldEnd adds up deltas to find the line where a
// header's region closes. toggleFold and foldBlocks choose the lines to hide or show, either at
// once or one per timer tick through animateFoldStep, and finishFoldAnimation completes any
// pending ticks before other fold work reads the data. The cursor slots keep the caret off hidden
// lines, or open a region that an edit lands in. translateCleanRangesToCurrent maps ranges taken
// on the text saved by markClean onto the current text by walking the undo history.
FoldData* Fold(const QTextBlock& block) {
    return dynamic_cast<FoldData*>(block.userData());
}

}  // namespace

void SCADCodeEditor::recalculateFoldRegions() {
    // Block numbers only go up to blockCount() - 1, so no line ever passes last_number and the
    // whole document is rescanned.
    recalculateFoldRegions(0, blockCount());
}

void SCADCodeEditor::recalculateFoldRegions(int first_number, int last_number) {
    QTextBlock block = document()->findBlockByNumber(std::max(0, first_number));
    if (!block.isValid()) {
        block = document()->begin();
    }
    int braces = 0;
    int parens = 0;
    int brackets = 0;
    bool in_comment = false;
    // The state at this line's start is the previous line's start state plus its delta, clamped at
    // zero. For example, braceDepth 1 and braceDelta -3 give 0. A comment is open if that line
    // opened one, or was inside one and did not close it.
    if (const FoldData* previous = Fold(block.previous())) {
        braces = std::max(0, previous->braceDepth + previous->braceDelta);
        parens = std::max(0, previous->parenDepth + previous->parenDelta);
        brackets = std::max(0, previous->bracketDepth + previous->bracketDelta);
        in_comment =
            previous->opensBlockComment || (previous->inComment && !previous->closesBlockComment);
    } else {
        // Without data on the line above, the carried state cannot be trusted, so the scan
        // restarts from the document's start with all counts at zero.
        block = document()->begin();
    }
    for (; block.isValid(); block = block.next()) {
        const FoldData* old = Fold(block);
        // Past the dirty range, a line whose stored start state equals the state just computed
        // would be rebuilt unchanged, and so would every line after it. That line keeps its old
        // data.
        if (old && block.blockNumber() > last_number && old->braceDepth == braces &&
            old->parenDepth == parens && old->bracketDepth == brackets &&
            bool(old->inComment) == in_comment) {
            break;  // from here on nothing changes
        }
        auto data = std::make_unique<FoldData>();
        data->braceDepth = braces;
        data->parenDepth = parens;
        data->bracketDepth = brackets;
        data->inComment = in_comment;
        // Counts per line, in order: {, }, (, ), [ and ].
        int counts[6] = {0, 0, 0, 0, 0, 0};
        const QString text = block.text();
        bool in_string = false;
        bool opened_here = false;
        for (int i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (in_comment) {
                if (c == u'*' && i + 1 < text.size() && text[i + 1] == u'/') {
                    in_comment = false;
                    opened_here = false;
                    data->closesBlockComment = 1;
                    ++i;
                }
                continue;
            }
            // in_string starts false on every line, so strings never carry over to the next line.
            // Characters for which SCADStringStep returns true are not counted as brackets or
            // comment marks.
            if (SCADStringStep(text, i, in_string)) {
                continue;
            }
            // A line comment ends the scan of this line, so brackets after "//" are ignored.
            if (c == u'/' && i + 1 < text.size() && text[i + 1] == u'/') {
                break;
            } else if (c == u'/' && i + 1 < text.size() && text[i + 1] == u'*') {
                in_comment = true;
                opened_here = true;
                ++i;
            } else {
                switch (c.unicode()) {
                    case u'{':
                        ++counts[0];
                        break;
                    case u'}':
                        ++counts[1];
                        break;
                    case u'(':
                        ++counts[2];
                        break;
                    case u')':
                        ++counts[3];
                        break;
                    case u'[':
                        ++counts[4];
                        break;
                    case u']':
                        ++counts[5];
                        break;
                    default:
                        break;
                }
            }
        }
        data->braceDelta = counts[0] - counts[1];
        data->parenDelta = counts[2] - counts[3];
        data->bracketDelta = counts[4] - counts[5];
        // The line opens a comment only if the comment begins here and is still open at the line's
        // end.
        data->opensBlockComment = opened_here && in_comment;
        // Checked in order. A line that leaves a comment open wins. Next, a line with at least one
        // '{' and a net brace gain: "} else {" has delta 0 and does not qualify, while "{ {" does.
        // Last, a net open parenthesis or bracket, but only at brace depth zero.
        if (data->opensBlockComment) {
            data->kind = 2;
        } else if (counts[0] > 0 && data->braceDelta >= 1) {
            data->kind = 1;
        } else if (braces == 0 && (data->parenDelta >= 1 || data->bracketDelta >= 1)) {
            data->kind = 3;
        }
        data->foldable = data->kind != 0;
        // Nesting at the line's start, used by the gutter to draw a guide beside lines that are
        // not fold headers.
        data->depth = braces + parens + brackets;
        // A line with no earlier data is new and starts unfolded.
        if (old) {
            // A folded header hides the line below it: one that shows it lost the lines it hid
            // to an edit, and what it opens now was never folded.
            const bool hides = !block.next().isVisible() || !m_pending_fold_blocks.empty();
            data->folded = old->folded && data->foldable && hides;
        }
        // Clamping stops stray closers from pushing any depth below zero for the lines that
        // follow.
        braces = std::max(0, braces + data->braceDelta);
        parens = std::max(0, parens + data->parenDelta);
        brackets = std::max(0, brackets + data->bracketDelta);
        // The document takes ownership of the new data and replaces the line's earlier data.
        block.setUserData(data.release());
    }
    // covered marks every line from just below a folded header down to and including that region's
    // end line.
    if (m_any_hidden) {
        // Hidden blocks that no folded region covers any more (their header went) are shown.
        std::vector<bool> covered(size_t(document()->blockCount()), false);
        for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
            const FoldData* data = Fold(b);
            if (data && data->folded) {
                const QTextBlock end = findFoldEnd(b);
                for (QTextBlock c = b.next(); c.isValid(); c = c.next()) {
                    covered[size_t(c.blockNumber())] = true;
                    if (c == end) {
                        break;
                    }
                }
            }
        }
        bool changed = false;
        bool hidden_left = false;
        for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
            if (!b.isVisible()) {
                // While an animation is pending, hidden lines are left alone, because those lines
                // are still between states.
                if (!covered[size_t(b.blockNumber())] && m_pending_fold_blocks.empty()) {
                    setBlockShown(b, true);
                    changed = true;
                } else {
                    hidden_left = true;
                }
            }
        }
        // Stays true only while some line is still hidden, which lets the cursor slots skip their
        // work when nothing is folded.
        m_any_hidden = hidden_left;
        if (changed) {
            relayout();
        }
    }
    m_fold_gutter->update();
}

// Calls made before the event loop runs collapse into one queued recalculation. A dirty start of
// -1 means the whole document is rescanned. Pending fold steps are applied first, so the rescan
// sees final visibility.
void SCADCodeEditor::updateFoldDataSlot() {
    if (m_fold_update_pending) {
        return;
    }
    m_fold_update_pending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_fold_update_pending = false;
            finishFoldAnimation();
            const int first = m_fold_dirty_first;
            const int last = m_fold_dirty_last;
            m_fold_dirty_first = m_fold_dirty_last = -1;
            if (first < 0) {
                recalculateFoldRegions();
            } else {
                recalculateFoldRegions(first, last);
            }
        },
        Qt::QueuedConnection);
}

// With no data the region runs to the last line. Lines that have no data are skipped. A line that
// is not a fold header is treated like a brace header.
QTextBlock SCADCodeEditor::findFoldEnd(const QTextBlock& block) const {
    const FoldData* data = Fold(block);
    const QTextBlock last = document()->lastBlock();
    if (!data) {
        return last;
    }
    // The sums include the header's own delta. For example, a header with parenDelta 1, then a
    // line with 0, then one with -1, gives sums 1, 1, 0, so the region ends on the third line.
    int sum_a = 0;
    int sum_b = 0;
    for (QTextBlock b = block; b.isValid(); b = b.next()) {
        const FoldData* d = Fold(b);
        if (!d) {
            continue;
        }
        if (data->kind == 2) {
            // The header itself is never the end, even when it closes an earlier comment before
            // opening a new one.
            if (b != block && d->closesBlockComment) {
                return b;
            }
            continue;
        }
        if (data->kind == 3) {
            sum_a += d->parenDelta;
            sum_b += d->bracketDelta;
            // Both sums must fall to zero or below, so a region opened by "([" runs until the
            // parenthesis and the bracket are both closed.
            if (b != block && sum_a < 1 && sum_b < 1) {
                return b;
            }
        } else {
            sum_a += d->braceDelta;
            if (b != block && sum_a < 1) {
                return b;
            }
        }
    }
    return last;
}

void SCADCodeEditor::setBlockShown(QTextBlock block, bool shown) {
    // Once set, m_any_hidden stays true here; only recalculateFoldRegions clears it.
    m_any_hidden = m_any_hidden || !shown;
    block.setVisible(shown);
    // A hidden line gets a line count of 0, and a shown line keeps at least 1.
    block.setLineCount(shown ? std::max(1, block.layout() ? block.layout()->lineCount() : 1) : 0);
}

void SCADCodeEditor::relayout() {
    // Changes in visibility alone do not redo the layout, so the whole document is marked dirty.
    document()->markContentsDirty(0, document()->characterCount());
    if (auto* layout = document()->documentLayout()) {
        emit layout->update();
    }
    // A resize event with an unchanged size makes the editor run its resize handling again after
    // heights have changed.
    QResizeEvent resize(size(), size());
    QApplication::sendEvent(this, &resize);
    viewport()->update();
    m_line_numbers->update();
    m_fold_gutter->update();
    // The width of the line-number area is recomputed after the relayout.
    updateLineNumberAreaWidthSlot();
}

// Stops the timer and applies every remaining line at once, in the direction of the animation that
// was running.
void SCADCodeEditor::finishFoldAnimation() {
    if (m_fold_timer) {
        m_fold_timer->stop();
    }
    if (m_pending_fold_blocks.empty()) {
        return;
    }
    for (const QTextBlock& block : m_pending_fold_blocks) {
        if (block.isValid()) {
            setBlockShown(block, !m_fold_collapsing);
        }
    }
    m_pending_fold_blocks.clear();
    relayout();
}

bool SCADCodeEditor::isFoldAnimating() const {
    return !m_pending_fold_blocks.empty();
}

// Returns 0 until the first animated fold creates the timer.
int SCADCodeEditor::foldTimerInterval() const {
    return m_fold_timer ? m_fold_timer->interval() : 0;
}

void SCADCodeEditor::animateFoldStep() {
    if (m_pending_fold_blocks.empty()) {
        m_fold_timer->stop();
        return;
    }
    QTextBlock block;
    // Collapsing hides lines from the bottom up, and expanding shows them from the top down, one
    // line per tick.
    if (m_fold_collapsing) {
        block = m_pending_fold_blocks.back();
        m_pending_fold_blocks.pop_back();
    } else {
        block = m_pending_fold_blocks.front();
        m_pending_fold_blocks.erase(m_pending_fold_blocks.begin());
    }
    if (block.isValid()) {
        setBlockShown(block, !m_fold_collapsing);
        document()->markContentsDirty(block.position(), block.length());
    }
    relayout();
    if (m_pending_fold_blocks.empty()) {
        m_fold_timer->stop();
    }
}

// folded is flipped before foldBlocks is called, so its expanding argument is true exactly when
// the region is opening.
void SCADCodeEditor::toggleFold(const QTextBlock& block) {
    finishFoldAnimation();
    FoldData* data = Fold(block);
    if (!data || !data->foldable) {
        return;
    }
    data->folded = !data->folded;
    std::vector<QTextBlock> blocks = foldBlocks(block, !data->folded);
    if (blocks.empty()) {
        return;
    }
    if (data->folded) {
        // A cursor in the lines that fold away goes to the end of the header line.
        const int first = blocks.front().blockNumber();
        const int last = blocks.back().blockNumber();
        // Both the position and the anchor are checked, so a selection that only reaches into the
        // region is also moved out.
        const QTextCursor cursor = textCursor();
        const int at = cursor.blockNumber();
        const int anchor = document()->findBlock(cursor.anchor()).blockNumber();
        if ((first <= at && at <= last) || (first <= anchor && anchor <= last)) {
            QTextCursor end(block);
            end.movePosition(QTextCursor::EndOfBlock);
            setTextCursor(end);
        }
    }
    const double scale = WidgetOptions::animation_scale.value();
    // Lines change at once when animation is turned off or when only one line changes.
    if (scale <= 0 || blocks.size() < 2) {
        for (const QTextBlock& b : blocks) {
            setBlockShown(b, !data->folded);
        }
        relayout();
        return;
    }
    m_pending_fold_blocks = std::move(blocks);
    // Saved so that finishFoldAnimation completes the lines in the same direction.
    m_fold_collapsing = data->folded;
    if (!m_fold_timer) {
        m_fold_timer = new QTimer(this);
        connect(m_fold_timer, &QTimer::timeout, this, &SCADCodeEditor::animateFoldStep);
    }
    // Spreads about 200 * scale ms over the lines. At scale 1, 40 lines give 5 ms per line; 400
    // lines give 0.5, which truncates to 0 and is raised to 1.
    m_fold_timer->setInterval(
        std::max(1, int(200.0 * scale / double(m_pending_fold_blocks.size()))));
    m_fold_timer->start();
}

// Returns the lines from just below the header through its end line. When expanding, a nested
// folded header is included but the lines it hides are left out.
std::vector<QTextBlock> SCADCodeEditor::foldBlocks(const QTextBlock& block, bool expanding) const {
    const QTextBlock end = findFoldEnd(block);
    std::vector<QTextBlock> blocks;
    for (QTextBlock b = block.next(); b.isValid(); b = b.next()) {
        blocks.push_back(b);
        if (expanding) {
            // Expanding: a folded nested region shows its header only.
            const FoldData* inner = Fold(b);
            if (inner && inner->foldable && inner->folded && b != end) {
                const QTextBlock inner_end = findFoldEnd(b);
                if (inner_end.blockNumber() >= end.blockNumber()) {
                    break;
                }
                // Jumping to the inner end and then advancing skips that end line as well, which
                // the nested fold keeps hidden.
                b = inner_end;
                if (b == end) {
                    break;
                }
                continue;
            }
        }
        if (b == end) {
            break;
        }
    }
    return blocks;
}

void SCADCodeEditor::revealBlock(const QTextBlock& target) {
    if (!target.isValid()) {
        return;
    }
    finishFoldAnimation();
    // Every folded region that covers it, outermost first.
    std::vector<QTextBlock> headers;
    for (QTextBlock b = target.previous(); b.isValid(); b = b.previous()) {
        const FoldData* data = Fold(b);
        if (data && data->foldable && data->folded &&
            findFoldEnd(b).blockNumber() >= target.blockNumber()) {
            // Inserting at the front keeps the topmost header first, so outer regions open before
            // the ones they contain.
            headers.insert(headers.begin(), b);
        }
    }
    if (headers.empty() && target.isVisible()) {
        return;
    }
    // A nested folded header that also covers the target is in the list too, so it opens on a
    // later pass.
    for (const QTextBlock& header : headers) {
        Fold(header)->folded = 0;
        for (const QTextBlock& b : foldBlocks(header, true)) {
            setBlockShown(b, true);
        }
    }
    // Shown even when no folded header claims it, for example a line left hidden after an edit.
    setBlockShown(target, true);
    relayout();
}

bool SCADCodeEditor::coveredByFold(const QTextBlock& block) const {
    if (!block.isVisible()) {
        return true;
    }
    // A shown line right above hidden ones is a folded region's header, or it came into the
    // region by an edit (a new line below the header).
    const QTextBlock next = block.next();
    const FoldData* data = Fold(block);
    // A shown line with a hidden line below it that is not itself a folded header lies inside a
    // region.
    return next.isValid() && !next.isVisible() && !(data && data->foldable && data->folded);
}

void SCADCodeEditor::stepOverFold(bool forward) {
    QTextCursor cursor = textCursor();
    const QTextBlock block = cursor.block();
    int target = -1;
    if (forward) {
        // Forward: the start of the first shown line below.
        for (QTextBlock b = block.next(); b.isValid() && target < 0; b = b.next()) {
            if (b.isVisible()) {
                target = b.position();
            }
        }
    }
    // Backwards, or forwards with no shown line below: the end of the line above.
    for (QTextBlock b = block.previous(); b.isValid() && target < 0; b = b.previous()) {
        if (b.isVisible()) {
            // length() counts the line's separator, so length - 1 is the position at the end of
            // the text.
            target = b.position() + b.length() - 1;
        }
    }
    if (target < 0) {
        return;
    }
    // A selection is kept only when its anchor is on a shown line. Otherwise the cursor just
    // moves.
    const bool keep = cursor.hasSelection() && document()->findBlock(cursor.anchor()).isVisible();
    cursor.setPosition(target, keep ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    setTextCursor(cursor);
}

void SCADCodeEditor::keepCursorOutOfFoldsSlot() {
    const QTextCursor cursor = textCursor();
    const int position = cursor.position();
    const int previous = m_last_cursor_position;
    // The cursor counts as placed by an edit when it falls inside the last edited span, from
    // m_edit_from to m_edit_to.
    const bool edited = m_edit_from >= 0 && m_edit_from <= position && position <= m_edit_to;
    // Recorded even when nothing is hidden, so the direction is right on the next call.
    m_last_cursor_position = position;
    if (!m_any_hidden) {
        return;
    }
    const QTextBlock block = cursor.block();
    if (edited) {
        // An edit put the cursor there (undo, a new line below a folded header): the region
        // opens, so the edit can be seen.
        if (coveredByFold(block)) {
            revealBlock(block);
        }
        return;
    }
    if (!block.isVisible()) {
        // A move down or right, or no move at all, steps forward past the fold. A move up or left
        // steps back.
        stepOverFold(position >= previous);
    }
}

void SCADCodeEditor::openFoldAtDeleteEdge(QKeyEvent* event) {
    const QTextCursor cursor = textCursor();
    // With a selection, a delete removes the selected text and not a line break beside a region,
    // so nothing opens.
    if (!m_any_hidden || cursor.hasSelection()) {
        return;
    }
    // The line break beside a folded region is the region's: deleting it opens the region.
    const bool forward = event->matches(QKeySequence::Delete) ||
                         event->matches(QKeySequence::DeleteEndOfWord) ||
                         event->matches(QKeySequence::DeleteEndOfLine);
    const bool backward = event->key() == Qt::Key_Backspace;
    if (forward && cursor.atBlockEnd() && cursor.block().next().isValid() &&
        !cursor.block().next().isVisible()) {
        revealBlock(cursor.block().next());
    } else if (backward && cursor.atBlockStart() && cursor.block().previous().isValid() &&
               !cursor.block().previous().isVisible()) {
        revealBlock(cursor.block().previous());
    }
}

void SCADCodeEditor::handleFoldGutterClick(QMouseEvent* event) {
    // Walks down from the first shown line and adds up line heights until the row under the click
    // is found. Clicking a shown line that is not a fold header does nothing.
    const int y = int(event->position().y());
    QTextBlock block = firstVisibleBlock();
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    while (block.isValid()) {
        const int bottom = top + qRound(blockBoundingRect(block).height());
        if (block.isVisible() && y >= top && y < bottom) {
            const FoldData* data = Fold(block);
            if (data && data->foldable) {
                toggleFold(block);
            }
            return;
        }
        block = block.next();
        top = bottom;
    }
}

void SCADCodeEditor::paintFoldGutter(QPaintEvent* event) {
    QPainter painter(m_fold_gutter);
    painter.fillRect(event->rect(), palette().color(QPalette::Window));
    painter.setRenderHint(QPainter::Antialiasing);
    QTextBlock block = firstVisibleBlock();
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    int bottom = top + qRound(blockBoundingRect(block).height());
    const QColor text = palette().color(QPalette::Text);
    while (block.isValid() && top <= event->rect().bottom()) {
        const FoldData* data = Fold(block);
        if (data && block.isVisible() && bottom >= event->rect().top()) {
            // The marker is centred on the line's first row of text, not on the whole line, so a
            // wrapped line keeps it at the top.
            const int mid = top + fontMetrics().height() / 2;
            if (data->foldable) {
                QPainterPath path;
                // Folded regions get a triangle pointing right, and open regions get one pointing
                // down.
                if (data->folded) {
                    path.moveTo(4, mid - 4);
                    path.lineTo(4, mid + 4);
                    path.lineTo(11, mid);
                } else {
                    path.moveTo(3, mid - 3);
                    path.lineTo(11, mid - 3);
                    path.lineTo(7, mid + 4);
                }
                path.closeSubpath();
                painter.setPen(text);
                painter.fillPath(path, text);
            } else if (data->depth >= 1) {
                painter.setPen(QPen(palette().color(QPalette::PlaceholderText), 1));
                painter.drawLine(7, top, 7, bottom);
            }
        }
        block = block.next();
        top = bottom;
        bottom = top + qRound(blockBoundingRect(block).height());
    }
}

// Each region spans from its header's start to the end of its end line, separator included, and
// stays open only if it overlaps a range [range0, range1). For example, a region from 100 to 180
// overlaps 150..160 and stays open, but does not overlap 180..190 and folds. With no ranges, every
// region folds.
void SCADCodeEditor::collapseOutsideRanges(const SCADRanges& ranges) {
    recalculateFoldRegions();
    finishFoldAnimation();
    const int count = document()->characterCount();
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        FoldData* data = Fold(block);
        if (!data || !data->foldable) {
            continue;
        }
        const QTextBlock end = findFoldEnd(block);
        const u32 start = u32(block.position());
        const u32 stop = end.isValid() ? u32(end.position() + end.length()) : u32(count);
        bool meets = false;
        for (const auto& range : ranges) {
            meets = meets || (start < range[1] && range[0] < stop);
        }
        data->folded = !meets;
    }
    // Apply: every block hidden while a folded region above covers it.
    std::vector<bool> hidden(size_t(document()->blockCount()), false);
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const FoldData* data = Fold(block);
        // A header already hidden by an enclosing region is skipped, since its lines are inside
        // that region too.
        if (data && data->foldable && data->folded && !hidden[size_t(block.blockNumber())]) {
            const QTextBlock end = findFoldEnd(block);
            for (QTextBlock b = block.next(); b.isValid(); b = b.next()) {
                hidden[size_t(b.blockNumber())] = true;
                if (b == end) {
                    break;
                }
            }
        }
    }
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        setBlockShown(block, !hidden[size_t(block.blockNumber())]);
    }
    relayout();
    // A cursor left on a hidden line moves to the end of the nearest shown line above.
    if (!textCursor().block().isVisible()) {
        stepOverFold(false);
    }
}

void SCADCodeEditor::expandAllFolds() {
    // Pending steps are applied before the flags are cleared and every line is shown.
    finishFoldAnimation();
    recalculateFoldRegions();
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        if (FoldData* data = Fold(block)) {
            data->folded = 0;
        }
        if (!block.isVisible()) {
            setBlockShown(block, true);
        }
    }
    relayout();
}

void SCADCodeEditor::markClean() {
    // The undo count and text saved here are the baseline used by translateCleanRangesToCurrent.
    m_clean_steps = document()->availableUndoSteps();
    m_clean_text = document()->toRawText();
    // An unmodified document starts a new undo step with the next edit, so that the steps
    // since now can be undone apart from the earlier ones.
    document()->setModified(false);
}

// The given ranges are positions in the text saved by markClean. The history is stepped until that
// text returns, a cursor is placed on each range, and the same number of steps is replayed back.
// The cursors move with those edits and end at the current positions. Signals, repaints, the
// cursor and the scroll position are held or restored, so the round trip cannot be seen.
SCADRanges SCADCodeEditor::translateCleanRangesToCurrent(const SCADRanges& ranges) {
    QTextDocument* doc = document();
    if (ranges.empty() || doc->toRawText() == m_clean_text) {
        return ranges;
    }
    // The clean text lies back in the undo history, or, after undoing past it (a Revert
    // undone), forward; the history's command count tells which way.
    const bool back = doc->availableUndoSteps() > m_clean_steps;
    finishFoldAnimation();
    const QTextCursor saved = textCursor();
    const int h = horizontalScrollBar()->value();
    const int v = verticalScrollBar()->value();
    const bool blocked = blockSignals(true);
    const bool doc_blocked = doc->blockSignals(true);
    setUpdatesEnabled(false);
    const auto step = [doc](bool undo) {
        if (undo) {
            doc->undo();
        } else {
            doc->redo();
        }
    };
    int edits = 0;
    bool found = false;
    // Stops when the text matches, or when the history runs out in that direction.
    while (!found && (back ? doc->isUndoAvailable() : doc->isRedoAvailable())) {
        step(back);
        ++edits;
        // The length first: most steps change it, and the whole text is not copied for them.
        found =
            doc->characterCount() == m_clean_text.size() + 1 && doc->toRawText() == m_clean_text;
    }
    // One cursor per range in the clean text; they follow the edits back to the current one.
    std::vector<QTextCursor> cursors;
    const int count = doc->characterCount();
    for (const auto& range : found ? ranges : SCADRanges()) {
        QTextCursor c(doc);
        // Ranges are clamped to the last valid position, and the end never comes before the start.
        // With a count of 51, the range {60, 70} becomes an empty range at 50.
        const int anchor = std::min(int(range[0]), count - 1);
        const int position = std::max(anchor, std::min(int(range[1]), count - 1));
        c.setPosition(anchor);
        c.setPosition(position, QTextCursor::KeepAnchor);
        cursors.push_back(c);
    }
    for (int i = 0; i < edits; ++i) {
        // Stepping the other way the same number of times brings back the current text.
        step(!back);
    }
    SCADRanges out = found ? SCADRanges() : ranges;  // the clean text is gone: as given
    for (const QTextCursor& c : cursors) {
        out.push_back(Vector<2, u32>(u32(c.selectionStart()), u32(c.selectionEnd())));
    }
    setTextCursor(saved);
    horizontalScrollBar()->setValue(h);
    verticalScrollBar()->setValue(v);
    doc->blockSignals(doc_blocked);
    blockSignals(blocked);
    setUpdatesEnabled(true);
    return out;
}

}  // namespace Kavro
