#include "ScadLink/SCADCodeEditor.h"

#include <QAbstractItemView>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCompleter>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStringListModel>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "Panelkit/Button.h"
#include "Panelkit/QCustomLabel.h"
#include "Panelkit/QCustomLineEdit.h"
#include "Panelkit/QtString.h"
#include "Panelkit/WidgetOptions.h"
#include "SCADStringStep.h"
#include "ScadEngine/SCADLexer.h"
#include "ScadLink/SCADBuiltins.h"
#include "ScadLink/SCADSyntaxHighlighter.h"

namespace Kavro {

namespace {

bool IsWordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

FoldData* Fold(const QTextBlock& block) {
    return dynamic_cast<FoldData*>(block.userData());
}

}  // namespace

// ---- gutters ---------------------------------------------------------------------------------

LineNumberArea::LineNumberArea(SCADCodeEditor* editor) : QWidget(editor), m_editor(editor) {}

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
    QFont mono(QStringLiteral("Consolas"), 10);
    mono.setStyleHint(QFont::Monospace);
    setFont(mono);
    setTabStopDistance(4 * QFontMetricsF(mono).horizontalAdvance(QLatin1Char(' ')));
    setLineWrapMode(QPlainTextEdit::NoWrap);
    m_line_numbers = new LineNumberArea(this);
    m_fold_gutter = new FoldGutterArea(this);
    connect(this, &QPlainTextEdit::blockCountChanged, this,
            &SCADCodeEditor::updateLineNumberAreaWidthSlot);
    connect(this, &QPlainTextEdit::updateRequest, this, &SCADCodeEditor::updateLineNumberAreaSlot);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this,
            &SCADCodeEditor::highlightCurrentLineSlot);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this,
            &SCADCodeEditor::updateArgumentTooltipSlot);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &SCADCodeEditor::learnLeftLineSlot);
    connect(document(), &QTextDocument::contentsChange, this, [this](int position, int, int added) {
        const int first = document()->findBlock(position).blockNumber();
        const QTextBlock end = document()->findBlock(position + added);
        const int last = end.isValid() ? end.blockNumber() : blockCount() - 1;
        m_fold_dirty_first = m_fold_dirty_first < 0 ? first : std::min(m_fold_dirty_first, first);
        m_fold_dirty_last = std::max(m_fold_dirty_last, last);
    });
    connect(document(), &QTextDocument::contentsChanged, this, &SCADCodeEditor::updateFoldDataSlot,
            Qt::QueuedConnection);
    createSearchBar();
    updateLineNumberAreaWidthSlot();
    highlightCurrentLineSlot();
}

SCADCodeEditor::~SCADCodeEditor() = default;

void SCADCodeEditor::setValue(StringView code) {
    finishFoldAnimation();
    setPlainText(ToQString(code));
    document()->clearUndoRedoStacks();
    m_clean_steps = 0;
    m_words_stale = true;
    recalculateFoldRegions();
    emit argumentInfoChangedSignal(QString());
    if (m_completer && m_completer->popup()->isVisible()) {
        m_completer->popup()->hide();
    }
}

String SCADCodeEditor::getValue() const {
    // toPlainText() would turn a no-break space into a plain one.
    QString text = document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return FromQString(text);
}

void SCADCodeEditor::setSyntaxHighlighter(SCADSyntaxHighlighter* highlighter) {
    m_highlighter = highlighter;
    if (m_highlighter) {
        m_highlighter->updateColorsForBackground(palette().color(QPalette::Base));
    }
}

void SCADCodeEditor::setBoldRange(u32 start, u32 end) {
    const u32 n = u32(std::max(0, document()->characterCount()));
    if (end > start) {
        m_bold_start = std::min(start, n);
        m_bold_end = std::min(end, n);
    } else {
        m_bold_start = m_bold_end = 0;
    }
    if (m_highlighter) {
        m_highlighter->setBoldRange(int(m_bold_start), int(m_bold_end));
    }
    highlightCurrentLineSlot();
}

void SCADCodeEditor::scrollToCharPosition(u32 position) {
    const int count = document()->characterCount();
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
    for (int max = std::max(1, blockCount()); max >= 10; max /= 10) {
        ++digits;
    }
    return digits * fontMetrics().horizontalAdvance(QLatin1Char('9')) + 8;
}

void SCADCodeEditor::updateLineNumberAreaWidthSlot() {
    setViewportMargins(lineNumberAreaWidth() + kFoldGutterWidth, 0, 0, 0);
}

void SCADCodeEditor::updateLineNumberAreaSlot(const QRect& rect, int dy) {
    if (dy) {
        m_line_numbers->scroll(0, dy);
        m_fold_gutter->scroll(0, dy);
    } else {
        m_line_numbers->update(0, rect.y(), m_line_numbers->width(), rect.height());
        m_fold_gutter->update(0, rect.y(), m_fold_gutter->width(), rect.height());
    }
    if (rect.contains(viewport()->rect())) {
        updateLineNumberAreaWidthSlot();
    }
}

void SCADCodeEditor::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    const QRect cr = contentsRect();
    const int numbers = lineNumberAreaWidth();
    m_line_numbers->setGeometry(QRect(cr.left(), cr.top(), numbers, cr.height()));
    m_fold_gutter->setGeometry(QRect(cr.left() + numbers, cr.top(), kFoldGutterWidth, cr.height()));
    repositionSearchBar();
}

void SCADCodeEditor::paintLineNumbers(QPaintEvent* event) {
    QPainter painter(m_line_numbers);
    painter.fillRect(event->rect(), palette().color(QPalette::Window));
    QTextBlock block = firstVisibleBlock();
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    int bottom = top + qRound(blockBoundingRect(block).height());
    const int current = textCursor().blockNumber();
    while (block.isValid() && top <= event->rect().bottom()) {
        if (block.isVisible() && bottom >= event->rect().top()) {
            const int line = block.blockNumber() + 1;
            bool marked = false;
            for (const SCADDiagnostic& d : m_diagnostics) {
                marked = marked || (d.line == u32(line) && d.level >= LogLevel::Warning);
            }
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
        const QColor mix((h.red() + 3 * b.red()) / 4, (h.green() + 3 * b.green()) / 4,
                         (h.blue() + 3 * b.blue()) / 4, 255);
        for (QTextBlock block = document()->findBlock(int(m_bold_start));
             block.isValid() && u32(block.position()) < m_bold_end; block = block.next()) {
            QTextEdit::ExtraSelection selection;
            selection.format.setBackground(mix);
            selection.format.setProperty(QTextFormat::FullWidthSelection, true);
            selection.cursor = QTextCursor(block);
            selections.append(selection);
        }
    }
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
        auto* help = static_cast<QHelpEvent*>(event);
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

// ---- search ----------------------------------------------------------------------------------

void SCADCodeEditor::createSearchBar() {
    m_search_bar = new QWidget(this);
    m_search_bar->setAutoFillBackground(true);
    m_search_bar->hide();
    m_search_layout = new QHBoxLayout(m_search_bar);
    m_search_layout->setContentsMargins(4, 2, 4, 2);
    m_search_layout->setSpacing(2);
    m_search_field = new QCustomLineEdit(m_search_bar);
    m_search_field->setPlaceholderText(ToQString(
        TranslatedString(Translator::DefaultFastID("find_search_placeholder"), "Find...")));
    m_search_field->setMinimumWidth(120);
    m_search_field->installEventFilter(this);
    m_previous_button = new Button(
        TranslatedString(), "left_arrow", [this](Button*) { findPreviousSlot(); }, m_search_bar);
    m_next_button = new Button(
        TranslatedString(), "right_arrow", [this](Button*) { findNextSlot(); }, m_search_bar);
    m_search_status = new QCustomLabel(m_search_bar);
    m_close_button = new Button(
        TranslatedString(), "close", [this](Button*) { hideSearchBar(); }, m_search_bar);
    for (Button* button : {m_previous_button, m_next_button, m_close_button}) {
        button->setButtonState(3);
    }
    m_search_layout->addWidget(m_search_field);
    m_search_layout->addWidget(m_previous_button);
    m_search_layout->addWidget(m_next_button);
    m_search_layout->addWidget(m_search_status);
    m_search_layout->addWidget(m_close_button);
    connect(m_search_field, &QCustomLineEdit::editedSignal, this, &SCADCodeEditor::findNextSlot);
}

void SCADCodeEditor::repositionSearchBar() {
    if (!m_search_bar) {
        return;
    }
    const int w = std::clamp(width() - kFoldGutterWidth - lineNumberAreaWidth(), 100, 420);
    const int h = m_search_bar->sizeHint().height();
    const int scroll = verticalScrollBar()->isVisible() ? verticalScrollBar()->width() : 0;
    m_search_bar->setGeometry(width() - w - 2 - scroll, 2, w, h);
}

void SCADCodeEditor::showSearchBar() {
    m_search_visible = true;
    m_search_bar->show();
    m_search_bar->raise();
    repositionSearchBar();
    m_search_field->setFocus();
    if (textCursor().hasSelection()) {
        m_search_field->setText(textCursor().selectedText());
    }
    m_search_field->selectAll();
}

void SCADCodeEditor::hideSearchBar() {
    m_search_visible = false;
    m_search_bar->hide();
    m_search_status->clear();
    setFocus();
}

void SCADCodeEditor::find(bool backward) {
    const QString term = m_search_field->text();
    if (term.isEmpty()) {
        m_search_status->clear();
        return;
    }
    // QPlainTextEdit::find takes the text literally: regex characters need no care.
    const QTextDocument::FindFlags flags =
        backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    bool found = QPlainTextEdit::find(term, flags);
    if (!found) {
        QTextCursor cursor = textCursor();
        cursor.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
        setTextCursor(cursor);
        found = QPlainTextEdit::find(term, flags);
    }
    if (found) {
        // A match in a folded region: the region opens, so what is selected can be seen.
        revealBlock(textCursor().block());
        ensureCursorVisible();
    }
    m_search_status->setText(found ? QString() : ToQString(TR("Not found")));
}

void SCADCodeEditor::findNextSlot() {
    find(false);
}

void SCADCodeEditor::findPreviousSlot() {
    find(true);
}

bool SCADCodeEditor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_search_field && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            find(key->modifiers() & Qt::ShiftModifier);
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            hideSearchBar();
            return true;
        }
    }
    return QPlainTextEdit::eventFilter(watched, event);
}

// ---- keys and completion ---------------------------------------------------------------------

void SCADCodeEditor::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Find)) {
        showSearchBar();
        return;
    }
    if (m_search_visible) {
        if (event->key() == Qt::Key_Escape) {
            hideSearchBar();
            return;
        }
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            find(event->modifiers() & Qt::ShiftModifier);
            return;
        }
    }
    if (event->key() == Qt::Key_F3) {
        find(event->modifiers() & Qt::ShiftModifier);
        return;
    }
    const bool popup = m_completer && m_completer->popup()->isVisible();
    if (popup) {
        switch (event->key()) {
            case Qt::Key_Escape:
                m_completer->popup()->hide();
                m_completion_suppressed = true;
                return;
            case Qt::Key_Tab:
            case Qt::Key_Backtab:
            case Qt::Key_Return:
            case Qt::Key_Enter:
                event->ignore();
                return;
            default:
                break;
        }
    }
    if (event->key() == Qt::Key_Space && (event->modifiers() & Qt::ControlModifier)) {
        m_completion_suppressed = false;
        ensureCompleter();
        refreshCompletionModel();
        showCompletionPopup(true);
        return;
    }
    finishFoldAnimation();  // its stored blocks may go with the edit
    QPlainTextEdit::keyPressEvent(event);
    static const int navigation[] = {Qt::Key_Home,   Qt::Key_End,      Qt::Key_Left,
                                     Qt::Key_Up,     Qt::Key_Right,    Qt::Key_Down,
                                     Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Escape};
    if (event->text().isEmpty() || std::find(std::begin(navigation), std::end(navigation),
                                             event->key()) != std::end(navigation)) {
        // The list completes the word the cursor was in: it closes when the cursor leaves it.
        if (m_completer && m_completer->popup()->isVisible() &&
            completionPrefixUnderCursor() != m_completer->completionPrefix()) {
            m_completer->popup()->hide();
        }
        return;
    }
    const QString prefix = completionPrefixUnderCursor();
    if (m_completion_suppressed) {
        if (prefix.isEmpty()) {
            m_completion_suppressed = false;
        }
        return;
    }
    if (prefix.toUtf8().size() < 2) {
        if (m_completer) {
            m_completer->popup()->hide();
        }
        return;
    }
    ensureCompleter();
    refreshCompletionModel();
    showCompletionPopup(false);
}

void SCADCodeEditor::ensureCompleter() {
    if (m_completer) {
        return;
    }
    m_completion_model = new QStringListModel(this);
    m_completer = new QCompleter(m_completion_model, this);
    m_completer->setWidget(this);
    m_completer->setCompletionMode(QCompleter::PopupCompletion);
    m_completer->setCaseSensitivity(Qt::CaseSensitive);
    m_completer->setWrapAround(false);
    connect(m_completer, qOverload<const QString&>(&QCompleter::activated), this,
            &SCADCodeEditor::insertCompletionSlot);
}

namespace {

bool CompletionLess(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) < 0;
}

}  // namespace

void SCADCodeEditor::learnIdentifiers(StringView text, u32 skip_at) {
    for (const SCADToken& token : SCADLexer(text).tokenize()) {
        if (token.kind != SCADTokenKind::e_identifier ||
            (token.start <= skip_at && skip_at <= token.end)) {
            continue;
        }
        const QString word = ToQString(StringView(token.text));
        if (!m_known_words.contains(word)) {
            m_known_words.insert(word);
            m_sorted_words.insert(std::lower_bound(m_sorted_words.begin(), m_sorted_words.end(),
                                                   word, CompletionLess),
                                  word);
            m_words_added = true;
        }
    }
}

void SCADCodeEditor::learnLeftLineSlot() {
    const int block = textCursor().blockNumber();
    if (block == m_cursor_block) {
        return;
    }
    const QTextBlock left = document()->findBlockByNumber(m_cursor_block);
    m_cursor_block = block;
    // The line the cursor left holds no word being typed any more.
    if (m_completion_model && !m_words_stale && left.isValid()) {
        learnIdentifiers(FromQString(left.text()));
    }
}

void SCADCodeEditor::refreshCompletionModel() {
    if (!m_completion_model) {
        return;
    }
    // The word being typed is no candidate of its own (it would stand first, and taking it
    // would insert nothing); it is one where it also occurs elsewhere.
    const QTextCursor cursor = textCursor();
    if (m_words_stale) {
        // Built-ins first, then the identifiers of the whole text: once per loaded text.
        m_known_words.clear();
        m_sorted_words.clear();
        for (const SCADBuiltinSpec& row : SCADBuiltins()) {
            const QString name = ToQString(row.name);
            m_known_words.insert(name);
            m_sorted_words << name;
        }
        std::sort(m_sorted_words.begin(), m_sorted_words.end(), CompletionLess);
        const String text = getValue();
        learnIdentifiers(text, u32(QString::fromUtf8(text.data(), qsizetype(text.size()))
                                       .left(cursor.position())
                                       .toUtf8()
                                       .size()));
        m_words_stale = false;
        m_words_added = true;
    } else {
        // A keystroke: the words of the cursor's line only.
        const QString line = cursor.block().text();
        learnIdentifiers(FromQString(line),
                         u32(line.left(cursor.positionInBlock()).toUtf8().size()));
    }
    if (m_words_added || m_completion_model->rowCount() == 0) {
        m_completion_model->setStringList(m_sorted_words);
        m_words_added = false;
    }
}

QString SCADCodeEditor::completionPrefixUnderCursor() const {
    const QTextCursor cursor = textCursor();
    const QString line = cursor.block().text();
    int i = cursor.positionInBlock();
    const int end = i;
    while (i > 0 && IsWordChar(line[i - 1])) {
        --i;
    }
    return line.mid(i, end - i);
}

void SCADCodeEditor::showCompletionPopup(bool forced) {
    ensureCompleter();
    const QString prefix = completionPrefixUnderCursor();
    if (prefix.isEmpty() && !forced) {
        m_completer->popup()->hide();
        return;
    }
    if (prefix != m_completer->completionPrefix()) {
        m_completer->setCompletionPrefix(prefix);
        m_completer->popup()->setCurrentIndex(m_completer->completionModel()->index(0, 0));
    }
    const int count = m_completer->completionCount();
    if (count == 0 || (!forced && count == 1 && m_completer->currentCompletion() == prefix)) {
        m_completer->popup()->hide();
        return;
    }
    QRect rect = cursorRect();
    rect.setWidth(m_completer->popup()->sizeHintForColumn(0) +
                  m_completer->popup()->verticalScrollBar()->sizeHint().width());
    m_completer->complete(rect);
}

void SCADCodeEditor::insertCompletionSlot(const QString& word) {
    if (!m_completer || m_completer->widget() != this) {
        return;
    }
    QTextCursor cursor = textCursor();
    const int prefix = int(m_completer->completionPrefix().size());
    cursor.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, prefix);
    cursor.insertText(word);
    const QString rest = cursor.block().text().mid(cursor.positionInBlock());
    if (FindSCADBuiltin(FromQString(word)) && !rest.startsWith(QLatin1Char('('))) {
        cursor.insertText(QStringLiteral("()"));
        cursor.movePosition(QTextCursor::Left);
    }
    setTextCursor(cursor);
    updateArgumentTooltipSlot();
}

void SCADCodeEditor::hideArgumentTooltip() {
    emit argumentInfoChangedSignal(QString());
}

void SCADCodeEditor::updateArgumentTooltipSlot() {
    // The text before the cursor, back over at most 400 lines: a call is never that long, and a
    // keystroke stays independent of the document's size.
    const QTextCursor at = textCursor();
    QTextBlock first = at.block();
    for (int lines = 0; lines < 400 && first.previous().isValid(); ++lines) {
        first = first.previous();
    }
    QString text;
    for (QTextBlock b = first; b.isValid(); b = b.next()) {
        if (b == at.block()) {
            text += b.text().left(at.positionInBlock());
            break;
        }
        text += b.text();
        text += QLatin1Char('\n');
    }
    const int cursor = int(text.size());
    // Which characters belong to string literals: read forwards, as the lexer reads them.
    std::vector<bool> quoted(size_t(cursor), false);
    bool in_string = false;
    for (int i = 0; i < cursor; ++i) {
        const int from = i;
        if (SCADStringStep(text, i, in_string)) {
            for (int k = from; k <= i && k < cursor; ++k) {
                quoted[size_t(k)] = true;
            }
        }
    }
    // 1. The enclosing call's "(".
    int parens = 0;
    int braces = 0;
    int open = -1;
    for (int i = cursor - 1; i >= 0 && open < 0; --i) {
        const QChar c = text[i];
        if (quoted[size_t(i)]) {
            continue;
        }
        if (c == u')') {
            ++parens;
        } else if (c == u'}') {
            ++braces;
        } else if (c == u'{') {
            if (braces == 0) {
                hideArgumentTooltip();
                return;
            }
            --braces;
        } else if (c == u'(') {
            if (parens == 0 && braces == 0) {
                open = i;
            } else {
                --parens;
            }
        } else if (c == u';') {
            hideArgumentTooltip();
            return;
        }
    }
    if (open < 0) {
        hideArgumentTooltip();
        return;
    }
    // 2. Argument and element.
    int arg = 0;
    int element = -1;
    int vector_arg = -1;
    int nested = 0;
    int depth = 0;
    for (int i = open + 1; i < cursor; ++i) {
        const QChar c = text[i];
        if (quoted[size_t(i)]) {
            continue;
        }
        if (c == u'(') {
            ++nested;
        } else if (c == u')') {
            --nested;
        } else if (c == u'[') {
            if (nested == 0 && depth == 0) {
                vector_arg = arg;
                element = 0;
            }
            ++depth;
        } else if (c == u']') {
            --depth;
            if (nested == 0 && depth == 0) {
                element = -1;
                vector_arg = -1;
            }
        } else if (c == u',') {
            if (nested == 0 && depth == 0) {
                ++arg;
                element = -1;
                vector_arg = -1;
            } else if (nested == 0 && depth == 1 && vector_arg == arg) {
                ++element;
            }
        }
    }
    // 3. The callee's name.
    int end = open;
    while (end > 0 && text[end - 1].isSpace()) {
        --end;
    }
    int start = end;
    while (start > 0 && IsWordChar(text[start - 1])) {
        --start;
    }
    if (start == end) {
        hideArgumentTooltip();
        return;
    }
    const SCADBuiltinSpec* spec = FindSCADBuiltin(FromQString(text.mid(start, end - start)));
    if (!spec) {
        hideArgumentTooltip();
        return;
    }
    emit argumentInfoChangedSignal(renderSignatureHtml(*spec, arg, element));
}

// ---- signature rendering ---------------------------------------------------------------------

namespace {

bool IsWordCharAt(const QString& s, int i) {
    return i >= 0 && i < s.size() && IsWordChar(s[i]);
}

// Index of the first whole-word occurrence of `word` in `text` from `from`, or -1.
int FindWord(const QString& text, const QString& word, int from = 0) {
    if (word.isEmpty()) {
        return -1;
    }
    for (int at = int(text.indexOf(word, from)); at >= 0; at = int(text.indexOf(word, at + 1))) {
        if (!IsWordCharAt(text, at - 1) && !IsWordCharAt(text, at + int(word.size()))) {
            return at;
        }
    }
    return -1;
}

QString Hex(const QColor& c) {
    return QString::asprintf("#%02x%02x%02x", c.red(), c.green(), c.blue());
}

}  // namespace

QString SCADCodeEditor::renderSignatureHtml(const SCADBuiltinSpec& spec, int argIndex,
                                            int elementIndex) const {
    // 1. Colours.
    QString builtin = QStringLiteral("#880088"), number = QStringLiteral("#008080"),
            string = QStringLiteral("#a31515"), boolean = QStringLiteral("#0000b4"),
            comment = QStringLiteral("#008000"), keyword = QStringLiteral("#0000b4");
    if (m_highlighter) {
        builtin = Hex(m_highlighter->builtinColor());
        number = Hex(m_highlighter->numberColor());
        string = Hex(m_highlighter->stringColor());
        boolean = Hex(m_highlighter->booleanColor());
        comment = Hex(m_highlighter->commentColor());
        keyword = Hex(m_highlighter->keywordColor());
    }
    const QString signature = ToQString(spec.signature);
    // 2. Alternatives of each entry.
    std::vector<QStringList> entries;
    for (StringView param : spec.params) {
        QStringList alternatives = ToQString(param).split(QLatin1Char('|'), Qt::SkipEmptyParts);
        entries.push_back(alternatives);
    }
    // 3. The active name.
    QString active;
    if (argIndex >= 0 && argIndex < int(entries.size()) && !entries[argIndex].isEmpty()) {
        active = entries[argIndex].front();
        for (const QString& alternative : entries[argIndex]) {
            if (FindWord(signature, alternative) >= 0) {
                active = alternative;
                break;
            }
        }
    }
    // 4. Marked pieces.
    std::vector<std::pair<int, int>> marked;
    const int p = FindWord(signature, active);
    if (p >= 0) {
        int depth = 0;
        int segment_end = int(signature.size());
        for (int i = p; i < signature.size(); ++i) {
            const QChar c = signature[i];
            if (c == u'(' || c == u'[') {
                ++depth;
            } else if ((c == u')' || c == u']') && depth > 0) {
                --depth;
            } else if ((c == u',' || c == u')') && depth == 0) {
                segment_end = i;
                break;
            }
            if (c == u')' && depth == 0) {
                segment_end = i;
                break;
            }
        }
        std::vector<std::pair<int, int>> pieces;
        depth = 0;
        int piece_start = p;
        for (int i = p; i < segment_end; ++i) {
            const QChar c = signature[i];
            if (c == u'(' || c == u'[') {
                ++depth;
            } else if ((c == u')' || c == u']') && depth > 0) {
                --depth;
            } else if (c == u'|' && depth == 0) {
                pieces.emplace_back(piece_start, i);
                piece_start = i + 1;
            }
        }
        pieces.emplace_back(piece_start, segment_end);
        auto contains_word = [&](const std::pair<int, int>& piece, const QString& word) {
            return FindWord(signature.mid(piece.first, piece.second - piece.first), word) >= 0;
        };
        for (const auto& piece : pieces) {
            bool other = false;
            for (const QStringList& entry : entries) {
                for (const QString& alternative : entry) {
                    other = other || (alternative != active && contains_word(piece, alternative));
                }
            }
            const bool has_bracket =
                signature.mid(piece.first, piece.second - piece.first).contains(QLatin1Char('['));
            if ((contains_word(piece, active) || !other) && has_bracket == (elementIndex >= 0)) {
                marked.push_back(piece);
            }
        }
        if (marked.empty()) {
            for (const auto& piece : pieces) {
                if (contains_word(piece, active)) {
                    marked.push_back(piece);
                }
            }
        }
    }
    // 5. The walk.
    const QString mark_open =
        QStringLiteral("<span style=\"font-weight:bold;text-decoration:underline\">");
    const QString close = QStringLiteral("</span>");
    const QString color_open = QStringLiteral("<span style=\"color:");
    auto colored = [&](const QString& color, const QString& end, const QString& text) {
        return color_open + color + end + text.toHtmlEscaped() + close;
    };
    const QString plain_end = QStringLiteral("\">");
    const QString bold_end = QStringLiteral(";font-weight:bold\">");
    const QString italic_end = QStringLiteral(";font-style:italic\">");
    QString out;
    bool mark = false;
    int bracket_depth = 0;
    int element_counter = 0;
    bool name_written = false;
    const QString name = ToQString(spec.name);
    int i = 0;
    const int n = int(signature.size());
    while (i <= n) {
        for (const auto& piece : marked) {
            if (i == piece.first && !mark) {
                out += mark_open;
                mark = true;
                bracket_depth = 0;
                element_counter = 0;
            } else if (i == piece.second && mark) {
                out += close;
                mark = false;
            }
        }
        if (i == n) {
            break;
        }
        const QChar c = signature[i];
        if (c.isLetter() || c == u'_' || c == u'$') {
            int j = i + 1;
            while (j < n && IsWordChar(signature[j])) {
                ++j;
            }
            const QString word = signature.mid(i, j - i);
            if (word == name && !name_written) {
                name_written = true;
                out += colored(builtin, bold_end, word);
            } else if (word == QLatin1String("true") || word == QLatin1String("false")) {
                out += colored(boolean, bold_end, word);
            } else if (mark && bracket_depth == 1 && element_counter == elementIndex) {
                out += colored(builtin, bold_end, word);
            } else {
                out += word.toHtmlEscaped();
            }
            i = j;
        } else if (c.isDigit() || (c == u'.' && i + 1 < n && signature[i + 1].isDigit())) {
            int j = i + 1;
            while (j < n && (signature[j].isDigit() || signature[j] == u'.')) {
                ++j;
            }
            out += colored(number, plain_end, signature.mid(i, j - i));
            i = j;
        } else if (c == u'<' && signature.indexOf(QLatin1Char('>'), i) > i) {
            const int j = int(signature.indexOf(QLatin1Char('>'), i)) + 1;
            out += colored(number, italic_end, signature.mid(i, j - i));
            i = j;
        } else if (mark && (c == u'[' || c == u']' || (c == u',' && bracket_depth == 1))) {
            if (c == u'[') {
                if (bracket_depth++ == 0) {
                    element_counter = 0;
                }
            } else if (c == u']') {
                --bracket_depth;
            } else {
                ++element_counter;
            }
            out += QString(c).toHtmlEscaped();
            ++i;
        } else if (c == u'"') {
            int j = int(signature.indexOf(QLatin1Char('"'), i + 1));
            j = j < 0 ? n : j + 1;
            out += colored(string, plain_end, signature.mid(i, j - i));
            i = j;
        } else if (c == u'|') {
            out += color_open + keyword + QStringLiteral(";font-weight:bold\">|</span>");
            ++i;
        } else {
            out += QString(c).toHtmlEscaped();
            ++i;
        }
    }
    if (mark) {
        out += close;
    }
    // 6. The description.
    if (!spec.description.empty()) {
        out += QStringLiteral("<br/><span style=\"color:") + comment + italic_end +
               ToQString(spec.description).toHtmlEscaped() + close;
    }
    return out;
}

// ---- folding ---------------------------------------------------------------------------------

void SCADCodeEditor::recalculateFoldRegions() {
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
    if (const FoldData* previous = Fold(block.previous())) {
        braces = std::max(0, previous->braceDepth + previous->braceDelta);
        parens = std::max(0, previous->parenDepth + previous->parenDelta);
        brackets = std::max(0, previous->bracketDepth + previous->bracketDelta);
        in_comment =
            previous->opensBlockComment || (previous->inComment && !previous->closesBlockComment);
    } else {
        block = document()->begin();
    }
    for (; block.isValid(); block = block.next()) {
        const FoldData* old = Fold(block);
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
            if (SCADStringStep(text, i, in_string)) {
                continue;
            }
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
        data->opensBlockComment = opened_here && in_comment;
        if (data->opensBlockComment) {
            data->kind = 2;
        } else if (counts[0] > 0 && data->braceDelta >= 1) {
            data->kind = 1;
        } else if (braces == 0 && (data->parenDelta >= 1 || data->bracketDelta >= 1)) {
            data->kind = 3;
        }
        data->foldable = data->kind != 0;
        data->depth = braces + parens + brackets;
        if (old) {
            data->folded = old->folded && data->foldable;
        }
        braces = std::max(0, braces + data->braceDelta);
        parens = std::max(0, parens + data->parenDelta);
        brackets = std::max(0, brackets + data->bracketDelta);
        block.setUserData(data.release());
    }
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
                if (!covered[size_t(b.blockNumber())] && m_pending_fold_blocks.empty()) {
                    setBlockShown(b, true);
                    changed = true;
                } else {
                    hidden_left = true;
                }
            }
        }
        m_any_hidden = hidden_left;
        if (changed) {
            relayout();
        }
    }
    m_fold_gutter->update();
}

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

QTextBlock SCADCodeEditor::findFoldEnd(const QTextBlock& block) const {
    const FoldData* data = Fold(block);
    const QTextBlock last = document()->lastBlock();
    if (!data) {
        return last;
    }
    int sum_a = 0;
    int sum_b = 0;
    for (QTextBlock b = block; b.isValid(); b = b.next()) {
        const FoldData* d = Fold(b);
        if (!d) {
            continue;
        }
        if (data->kind == 2) {
            if (b != block && d->closesBlockComment) {
                return b;
            }
            continue;
        }
        if (data->kind == 3) {
            sum_a += d->parenDelta;
            sum_b += d->bracketDelta;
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
    m_any_hidden = m_any_hidden || !shown;
    block.setVisible(shown);
    block.setLineCount(shown ? std::max(1, block.layout() ? block.layout()->lineCount() : 1) : 0);
}

void SCADCodeEditor::relayout() {
    document()->markContentsDirty(0, document()->characterCount());
    if (auto* layout = document()->documentLayout()) {
        emit layout->update();
    }
    QResizeEvent resize(size(), size());
    QApplication::sendEvent(this, &resize);
    viewport()->update();
    m_line_numbers->update();
    m_fold_gutter->update();
    updateLineNumberAreaWidthSlot();
}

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

int SCADCodeEditor::foldTimerInterval() const {
    return m_fold_timer ? m_fold_timer->interval() : 0;
}

void SCADCodeEditor::animateFoldStep() {
    if (m_pending_fold_blocks.empty()) {
        m_fold_timer->stop();
        return;
    }
    QTextBlock block;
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
    const double scale = WidgetOptions::animation_scale.value();
    if (scale <= 0 || blocks.size() < 2) {
        for (const QTextBlock& b : blocks) {
            setBlockShown(b, !data->folded);
        }
        relayout();
        return;
    }
    m_pending_fold_blocks = std::move(blocks);
    m_fold_collapsing = data->folded;
    if (!m_fold_timer) {
        m_fold_timer = new QTimer(this);
        connect(m_fold_timer, &QTimer::timeout, this, &SCADCodeEditor::animateFoldStep);
    }
    m_fold_timer->setInterval(
        std::max(1, int(200.0 * scale / double(m_pending_fold_blocks.size()))));
    m_fold_timer->start();
}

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
            headers.insert(headers.begin(), b);
        }
    }
    if (headers.empty() && target.isVisible()) {
        return;
    }
    for (const QTextBlock& header : headers) {
        Fold(header)->folded = 0;
        for (const QTextBlock& b : foldBlocks(header, true)) {
            setBlockShown(b, true);
        }
    }
    setBlockShown(target, true);
    relayout();
}

void SCADCodeEditor::handleFoldGutterClick(QMouseEvent* event) {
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
            const int mid = top + fontMetrics().height() / 2;
            if (data->foldable) {
                QPainterPath path;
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
}

void SCADCodeEditor::expandAllFolds() {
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
    m_clean_steps = document()->availableUndoSteps();
    // An unmodified document starts a new undo step with the next edit, so that the steps
    // since now can be undone apart from the earlier ones.
    document()->setModified(false);
}

SCADRanges SCADCodeEditor::translateCleanRangesToCurrent(const SCADRanges& ranges) {
    QTextDocument* doc = document();
    const int steps = doc->availableUndoSteps() - m_clean_steps;
    if (steps <= 0 || ranges.empty()) {
        return ranges;
    }
    finishFoldAnimation();
    const QTextCursor saved = textCursor();
    const int h = horizontalScrollBar()->value();
    const int v = verticalScrollBar()->value();
    const bool blocked = blockSignals(true);
    const bool doc_blocked = doc->blockSignals(true);
    setUpdatesEnabled(false);
    for (int i = 0; i < steps; ++i) {
        doc->undo();
    }
    std::vector<QTextCursor> cursors;
    const int count = doc->characterCount();
    for (const auto& range : ranges) {
        QTextCursor c(doc);
        const int anchor = std::min(int(range[0]), count - 1);
        const int position = std::max(anchor, std::min(int(range[1]), count - 1));
        c.setPosition(anchor);
        c.setPosition(position, QTextCursor::KeepAnchor);
        cursors.push_back(c);
    }
    for (int i = 0; i < steps; ++i) {
        doc->redo();
    }
    SCADRanges out;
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
