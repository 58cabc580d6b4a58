/*
 * A source-code editor widget built on QPlainTextEdit, with a line-number gutter and a fold gutter
 * that hand their painting and clicks back to the editor. The constructor wires cursor moves to
 * the current-line highlight, the argument hint, identifier learning, fold handling and
 * inserted-parenthesis bookkeeping. It wires document changes to the bold range, a dirty block
 * range for folds and the extent of the current edit. setValue loads text as a new, non-undoable
 * state, replaceText applies only the differing spans as one undo step, and getValue returns the
 * raw text with newlines. Diagnostics colour line numbers, underline lines and feed tooltips,
 * while key presses pass through search, completion and parenthesis handling before the base
 * class.
 */
#include "ScadLink/SCADCodeEditor.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QTextDocument>
#include <QToolTip>
#include <algorithm>

#include "Panelkit/QtString.h"
#include "SCADTextEdits.h"
#include "ScadLink/SCADSyntaxHighlighter.h"

namespace Kavro {

// ---- gutters ---------------------------------------------------------------------------------

LineNumberArea::LineNumberArea(SCADCodeEditor* editor) : QWidget(editor), m_editor(editor) {}

// Only the width matters; the height comes from setGeometry in resizeEvent.
QSize LineNumberArea::sizeHint() const {
    return {m_editor->lineNumberAreaWidth(), 0};
}

void LineNumberArea::paintEvent(QPaintEvent* event) {
    m_editor->paintLineNumbers(event);
}

FoldGutterArea::FoldGutterArea(SCADCodeEditor* editor) : QWidget(editor), m_editor(editor) {}

void FoldGutterArea::paintEvent(QPaintEvent* event) {
    m_editor->paintFoldGutter(event);
}

void FoldGutterArea::mousePressEvent(QMouseEvent* event) {
    m_editor->handleFoldGutterClick(event);
}

// ---- core ------------------------------------------------------------------------------------

SCADCodeEditor::SCADCodeEditor(QWidget* parent) : QPlainTextEdit(parent) {
    // The monospace style hint lets Qt pick another fixed-width family when the named one is not
    // installed.
    QFont mono(QStringLiteral("Consolas"), 10);
    mono.setStyleHint(QFont::Monospace);
    setFont(mono);
    // A tab is four space advances of this font.
    setTabStopDistance(4 * QFontMetricsF(mono).horizontalAdvance(QLatin1Char(' ')));
    setLineWrapMode(QPlainTextEdit::NoWrap);
    // Both gutters are children of the editor and sit in the left viewport margin; resizeEvent
    // places them.
    m_line_numbers = new LineNumberArea(this);
    m_fold_gutter = new FoldGutterArea(this);
    // A new block count can change the number of digits and thus the margin width.
    connect(this, &QPlainTextEdit::blockCountChanged, this,
            &SCADCodeEditor::updateLineNumberAreaWidthSlot);
    // updateRequest carries either a scroll amount or a dirty rectangle; the gutters follow it.
    connect(this, &QPlainTextEdit::updateRequest, this, &SCADCodeEditor::updateLineNumberAreaSlot);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this,
            &SCADCodeEditor::highlightCurrentLineSlot);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this,
            &SCADCodeEditor::updateArgumentTooltipSlot);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &SCADCodeEditor::learnLeftLineSlot);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this,
            &SCADCodeEditor::keepCursorOutOfFoldsSlot);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this,
            &SCADCodeEditor::forgetLeftParensSlot);
    // Before a highlighter is attached: it highlights the edited blocks with the moved range.
    connect(document(), &QTextDocument::contentsChange, this, &SCADCodeEditor::followBoldRange);
    // Records the blocks touched by each change. For example, inserting "a\nb" at position 10 in
    // block 2 gives first = 2 and, from findBlock(13), last = 3. An end past the document's last
    // block falls back to the last block. The dirty range only grows, as the union of all changes.
    connect(document(), &QTextDocument::contentsChange, this, [this](int position, int, int added) {
        const int first = document()->findBlock(position).blockNumber();
        const QTextBlock end = document()->findBlock(position + added);
        const int last = end.isValid() ? end.blockNumber() : blockCount() - 1;
        m_fold_dirty_first = m_fold_dirty_first < 0 ? first : std::min(m_fold_dirty_first, first);
        m_fold_dirty_last = std::max(m_fold_dirty_last, last);
        // Only the first change of an event schedules the reset; later changes in the same event
        // widen the range. For example, adding 3 at 20 and then 1 at 5 gives from 5 and to 23.
        if (m_edit_from < 0) {
            // The edit's range holds for every cursor move it makes (an undo moves the cursor
            // along with the text, then to the edit) and is forgotten once its event is done.
            QMetaObject::invokeMethod(
                this, [this] { m_edit_from = m_edit_to = -1; }, Qt::QueuedConnection);
        }
        m_edit_from = m_edit_from < 0 ? position : std::min(m_edit_from, position);
        m_edit_to = std::max(m_edit_to, position + added);
    });
    // Queued, so fold data is rebuilt after the current event returns, not between the changes of
    // one edit block.
    connect(document(), &QTextDocument::contentsChanged, this, &SCADCodeEditor::updateFoldDataSlot,
            Qt::QueuedConnection);
    createSearchBar();
    // Sets the initial margin and selections before any block count change fires.
    updateLineNumberAreaWidthSlot();
    highlightCurrentLineSlot();
}

SCADCodeEditor::~SCADCodeEditor() = default;

void SCADCodeEditor::setValue(StringView code) {
    // setPlainText replaces every block, so blocks held by a running fold animation must be
    // released first.
    finishFoldAnimation();
    setPlainText(ToQString(code));
    // The loaded text is a fresh base: Undo cannot go back past it, and the step count and raw
    // text are recorded for it.
    document()->clearUndoRedoStacks();
    m_clean_steps = 0;
    m_clean_text = document()->toRawText();
    // Makes refreshCompletionModel rebuild the word list from the new text.
    m_words_stale = true;
    m_inserted_parens.clear();
    recalculateFoldRegions();
    // An empty string clears the argument hint.
    emit argumentInfoChangedSignal(QString());
    if (m_completer && m_completer->popup()->isVisible()) {
        m_completer->popup()->hide();
    }
}

void SCADCodeEditor::replaceText(StringView code) {
    finishFoldAnimation();
    QString text = ToQString(code);
    // CRLF is turned into LF first, then any lone CR, so "a\r\nb\rc" becomes "a\nb\nc" with no
    // doubled breaks.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QString old = document()->toRawText();
    // The raw text marks block boundaries with paragraph separators; mapping them to '\n' makes
    // both texts compare alike.
    old.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    // Only what differs is replaced: the text both hold keeps its positions, so ranges and the
    // bold code follow the edit and its undo. One edit block: one step for Undo.
    const std::vector<SCADTextEdit> edits = SCADTextEdits(old, text);
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    // The edits hold positions of the old text; applying them from the last one leaves the
    // positions of earlier ones unchanged.
    for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
        cursor.setPosition(it->from);
        cursor.setPosition(it->to, QTextCursor::KeepAnchor);
        cursor.insertText(it->text);
    }
    cursor.endEditBlock();
    m_words_stale = true;
    m_inserted_parens.clear();
    // Changed text may lie inside a fold, so every fold is opened.
    expandAllFolds();
    // The cursor goes to the start of the first change, or stays put when nothing differed.
    cursor.setPosition(edits.empty() ? textCursor().position() : edits.front().from);
    setTextCursor(cursor);
    ensureCursorVisible();
    if (m_completer && m_completer->popup()->isVisible()) {
        m_completer->popup()->hide();
    }
}

String SCADCodeEditor::getValue() const {
    // toPlainText() would turn a no-break space into a plain one, and a line separator the code
    // holds (in a string) into a line break. Typing makes no line separators: see keyPressEvent.
    QString text = document()->toRawText();
    // The block boundaries of the raw text become line breaks; a line separator inside a string
    // stays as it is.
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return FromQString(text);
}

void SCADCodeEditor::setSyntaxHighlighter(SCADSyntaxHighlighter* highlighter) {
    m_highlighter = highlighter;
    if (m_highlighter) {
        m_highlighter->updateColorsForBackground(palette().color(QPalette::Base));
    }
}

void SCADCodeEditor::setBoldRange(u32 start, u32 end) {
    // Both ends are clamped to the character count; an empty or reversed range means no range (0,
    // 0).
    const u32 n = u32(std::max(0, document()->characterCount()));
    if (end > start) {
        m_bold_start = std::min(start, n);
        m_bold_end = std::min(end, n);
    } else {
        m_bold_start = m_bold_end = 0;
    }
    m_bold_from = QTextCursor(document());
    // The highest valid cursor position is characterCount() - 1. For a document "abc" (count 4),
    // setBoldRange(1, 10) stores 1..4 and puts the end cursor at 3.
    m_bold_from.setPosition(std::min(int(m_bold_start), document()->characterCount() - 1));
    m_bold_to = QTextCursor(document());
    m_bold_to.setPosition(std::min(int(m_bold_end), document()->characterCount() - 1));
    m_bold_to.setKeepPositionOnInsert(true);
    if (m_highlighter) {
        m_highlighter->setBoldRange(int(m_bold_start), int(m_bold_end));
    }
    highlightCurrentLineSlot();
}

void SCADCodeEditor::followBoldRange() {
    if (m_bold_end <= m_bold_start) {
        return;
    }
    // Its ends are cursors: text typed at its start goes before it, at its end after it, and
    // removed text takes its part of the range along.
    const int start = m_bold_from.position();
    const int end = m_bold_to.position();
    // Once removal collapses the range, both ends become 0 and later changes leave it alone.
    m_bold_start = end > start ? u32(start) : 0;
    m_bold_end = end > start ? u32(end) : 0;
    if (m_highlighter) {
        m_highlighter->moveBoldRange(int(m_bold_start), int(m_bold_end));
    }
}

void SCADCodeEditor::scrollToCharPosition(u32 position) {
    const int count = document()->characterCount();
    // An empty document has nowhere to scroll to.
    if (document()->isEmpty() || count <= 0) {
        return;
    }
    QTextCursor cursor(document());
    cursor.setPosition(std::min(int(position), count - 1));
    setTextCursor(cursor);
    centerCursor();
}

void SCADCodeEditor::setDiagnostics(const Buffer<SCADDiagnostic>& diagnostics) {
    m_diagnostics = diagnostics;
    highlightCurrentLineSlot();
    m_line_numbers->update();
}

int SCADCodeEditor::lineNumberAreaWidth() const {
    int digits = 1;
    // Counts the digits of the block count: 1234 blocks give 4 digits. The 8 pixels include the
    // 4-pixel right inset used when painting.
    for (int max = std::max(1, blockCount()); max >= 10; max /= 10) {
        ++digits;
    }
    return digits * fontMetrics().horizontalAdvance(QLatin1Char('9')) + 8;
}

void SCADCodeEditor::updateLineNumberAreaWidthSlot() {
    // The text viewport starts after both gutters.
    setViewportMargins(lineNumberAreaWidth() + kFoldGutterWidth, 0, 0, 0);
}

void SCADCodeEditor::updateLineNumberAreaSlot(const QRect& rect, int dy) {
    // A scroll moves the gutter pixels; a repaint request repaints only the matching strip.
    if (dy) {
        m_line_numbers->scroll(0, dy);
        m_fold_gutter->scroll(0, dy);
    } else {
        m_line_numbers->update(0, rect.y(), m_line_numbers->width(), rect.height());
        m_fold_gutter->update(0, rect.y(), m_fold_gutter->width(), rect.height());
    }
    // A request covering the whole viewport may follow a font or block change, so the width is
    // recomputed.
    if (rect.contains(viewport()->rect())) {
        updateLineNumberAreaWidthSlot();
    }
}

void SCADCodeEditor::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    const QRect cr = contentsRect();
    const int numbers = lineNumberAreaWidth();
    m_line_numbers->setGeometry(QRect(cr.left(), cr.top(), numbers, cr.height()));
    // The fold gutter sits directly to the right of the numbers.
    m_fold_gutter->setGeometry(QRect(cr.left() + numbers, cr.top(), kFoldGutterWidth, cr.height()));
    repositionSearchBar();
}

void SCADCodeEditor::paintLineNumbers(QPaintEvent* event) {
    QPainter painter(m_line_numbers);
    painter.fillRect(event->rect(), palette().color(QPalette::Window));
    QTextBlock block = firstVisibleBlock();
    // Block tops come from the document layout shifted by the scroll offset; each next block
    // starts where the previous ended, and the walk stops below the dirty rectangle.
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    int bottom = top + qRound(blockBoundingRect(block).height());
    const int current = textCursor().blockNumber();
    while (block.isValid() && top <= event->rect().bottom()) {
        // Folded, invisible blocks get no number.
        if (block.isVisible() && bottom >= event->rect().top()) {
            const int line = block.blockNumber() + 1;
            bool marked = false;
            for (const SCADDiagnostic& d : m_diagnostics) {
                // Diagnostic lines are 1-based, like the drawn numbers; any warning or worse on
                // the line turns its number red.
                marked = marked || (d.line == u32(line) && d.level >= LogLevel::Warning);
            }
            // The cursor's line uses the text colour; other lines use the dimmer placeholder
            // colour.
            painter.setPen(marked ? QColor(200, 30, 30)
                                  : palette().color(block.blockNumber() == current
                                                        ? QPalette::Text
                                                        : QPalette::PlaceholderText));
            painter.drawText(0, top, m_line_numbers->width() - 4, fontMetrics().height(),
                             Qt::AlignRight | Qt::AlignVCenter, QString::number(line));
        }
        block = block.next();
        top = bottom;
        bottom = top + qRound(blockBoundingRect(block).height());
    }
}

void SCADCodeEditor::highlightCurrentLineSlot() {
    QList<QTextEdit::ExtraSelection> selections;
    if (m_bold_end > m_bold_start) {
        const QColor h = palette().color(QPalette::Highlight);
        const QColor b = palette().color(QPalette::Base);
        // One quarter highlight and three quarters base. For example, highlight (0,120,215) on
        // white gives (191,221,245).
        const QColor mix((h.red() + 3 * b.red()) / 4, (h.green() + 3 * b.green()) / 4,
                         (h.blue() + 3 * b.blue()) / 4, 255);
        // Every block overlapping the bold range gets a full-width background.
        for (QTextBlock block = document()->findBlock(int(m_bold_start));
             block.isValid() && u32(block.position()) < m_bold_end; block = block.next()) {
            QTextEdit::ExtraSelection selection;
            selection.format.setBackground(mix);
            selection.format.setProperty(QTextFormat::FullWidthSelection, true);
            selection.cursor = QTextCursor(block);
            selections.append(selection);
        }
    }
    // The current-line band is only shown while the text is editable.
    if (!isReadOnly()) {
        QTextEdit::ExtraSelection selection;
        selection.format.setBackground(palette().color(QPalette::AlternateBase));
        selection.format.setProperty(QTextFormat::FullWidthSelection, true);
        selection.cursor = textCursor();
        selection.cursor.clearSelection();
        selections.append(selection);
    }
    for (const SCADDiagnostic& d : m_diagnostics) {
        const QTextBlock block = document()->findBlockByNumber(int(d.line) - 1);
        if (d.line == 0 || !block.isValid() || d.level < LogLevel::Warning) {
            continue;
        }
        QTextEdit::ExtraSelection selection;
        selection.format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
        // Errors are underlined in red, warnings in amber.
        selection.format.setUnderlineColor(d.level >= LogLevel::Error ? QColor(220, 30, 30)
                                                                      : QColor(200, 150, 0));
        selection.format.setToolTip(ToQString(StringView(d.text)));
        selection.cursor = QTextCursor(block);
        selection.cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        selections.append(selection);
    }
    setExtraSelections(selections);
}

bool SCADCodeEditor::event(QEvent* event) {
    if (event->type() == QEvent::PaletteChange && m_highlighter) {
        m_highlighter->updateColorsForBackground(palette().color(QPalette::Base));
    }
    if (event->type() == QEvent::ToolTip) {
        // Hovering shows every diagnostic message of that line, whatever its level, joined by line
        // breaks.
        auto* help = static_cast<QHelpEvent*>(event);
        // The event position is in editor coordinates, while cursorForPosition expects viewport
        // coordinates, which are shifted by the gutter margin.
        const QPoint at = viewport()->mapFrom(this, help->pos());
        const int line = cursorForPosition(at).blockNumber() + 1;
        QStringList texts;
        for (const SCADDiagnostic& d : m_diagnostics) {
            if (d.line == u32(line)) {
                texts << ToQString(StringView(d.text));
            }
        }
        if (!texts.isEmpty()) {
            QToolTip::showText(help->globalPos(), texts.join(QLatin1Char('\n')), this);
        } else {
            QToolTip::hideText();
        }
        // The event is consumed in both cases, so the base class shows no tooltip of its own.
        return true;
    }
    return QPlainTextEdit::event(event);
}

void SCADCodeEditor::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    hideArgumentTooltip();
    if (m_completer && m_completer->popup()->isVisible()) {
        m_completer->popup()->hide();
    }
}

// The cursor and anchor rectangles are shifted by the viewport's position inside the editor, so
// they are given relative to the editor, gutters included.
QVariant SCADCodeEditor::inputMethodQuery(Qt::InputMethodQuery query) const {
    QVariant result = QPlainTextEdit::inputMethodQuery(query);
    if (query == Qt::ImCursorRectangle || query == Qt::ImAnchorRectangle) {
        const QPoint offset = viewport()->pos();
        if (result.typeId() == QMetaType::QRectF) {
            return result.toRectF().translated(offset);
        }
        if (result.typeId() == QMetaType::QRect) {
            return result.toRect().translated(offset);
        }
    }
    return result;
}

// ---- keys ------------------------------------------------------------------------------------

void SCADCodeEditor::keyPressEvent(QKeyEvent* event) {
    m_edit_from = m_edit_to = -1;  // the edits of earlier keys are done
    // Search and completion keys are consumed entirely and do not reach the text.
    if (searchKey(event) || completionKey(event)) {
        return;
    }
    finishFoldAnimation();  // its stored blocks may go with the edit
    // When a parenthesis is typed over or stepped over, the key is handled and the base class must
    // not insert it.
    if (!typeOverInsertedParen(event)) {
        openFoldAtDeleteEdge(event);
        const bool shift_return =
            (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
            (event->modifiers() & Qt::ShiftModifier);
        if (shift_return) {
            // Shift+Return breaks the line as Return does, not with a soft line separator that
            // would land in the code as a character.
            QKeyEvent plain(event->type(), event->key(), event->modifiers() & ~Qt::ShiftModifier,
                            event->text(), event->isAutoRepeat(), ushort(event->count()));
            QPlainTextEdit::keyPressEvent(&plain);
        } else {
            QPlainTextEdit::keyPressEvent(event);
        }
    }
    // Runs for every key not consumed above, including one that stepped over a parenthesis.
    completeAfterKey(event);
}

}  // namespace Kavro
