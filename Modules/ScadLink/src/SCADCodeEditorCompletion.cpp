// Completion of the code editor: built-ins and the text's identifiers.
#include "ScadLink/SCADCodeEditor.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStringListModel>
#include <algorithm>

#include "Panelkit/QtString.h"
#include "SCADStringStep.h"
#include "SCADWordChar.h"
#include "ScadEngine/SCADLexer.h"
#include "ScadLink/SCADBuiltins.h"

namespace Kavro {

bool SCADCodeEditor::completionKey(QKeyEvent* event) {
    const bool popup = m_completer && m_completer->popup()->isVisible();
    if (popup) {
        switch (event->key()) {
            case Qt::Key_Escape:
                m_completer->popup()->hide();
                m_completion_suppressed = true;
                return true;
            case Qt::Key_Tab:
            case Qt::Key_Backtab:
            case Qt::Key_Return:
            case Qt::Key_Enter:
                event->ignore();
                return true;
            default:
                break;
        }
    }
    if (event->key() == Qt::Key_Space && (event->modifiers() & Qt::ControlModifier)) {
        m_completion_suppressed = false;
        ensureCompleter();
        refreshCompletionModel();
        showCompletionPopup(true);
        return true;
    }
    return false;
}

void SCADCodeEditor::completeAfterKey(QKeyEvent* event) {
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
    // A new word list (a new name was learned) leaves no entry chosen: the first one is.
    if (prefix != m_completer->completionPrefix() ||
        !m_completer->popup()->currentIndex().isValid()) {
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
        // Each parenthesis as a one-character selection that follows the edits around it; the
        // "(" keeps its place when text is typed right after it.
        InsertedParens parens;
        parens.open = QTextCursor(document());
        parens.open.setPosition(cursor.position() - 1);
        parens.open.setPosition(cursor.position(), QTextCursor::KeepAnchor);
        parens.open.setKeepPositionOnInsert(true);
        parens.close = QTextCursor(document());
        parens.close.setPosition(cursor.position());
        parens.close.setPosition(cursor.position() + 1, QTextCursor::KeepAnchor);
        m_inserted_parens.push_back(parens);
    }
    setTextCursor(cursor);
    updateArgumentTooltipSlot();
}

void SCADCodeEditor::forgetLeftParensSlot() {
    // A pair one of whose parentheses went is typed like any other text. A pair the cursor left
    // stays (coming back, its ")" is still the inserted one); a "(" is taken as its own only
    // while the cursor has stayed in it and it is empty.
    const int at = textCursor().position();
    std::erase_if(m_inserted_parens, [](const InsertedParens& parens) { return !parens.intact(); });
    for (InsertedParens& parens : m_inserted_parens) {
        const int inside = parens.open.selectionEnd();
        const int close = parens.close.selectionStart();
        if (at != inside || inside != close) {
            parens.open_taken = true;
        }
    }
    if (m_inserted_parens.size() > kMaxInsertedParens) {
        m_inserted_parens.erase(m_inserted_parens.begin());
    }
}

bool SCADCodeEditor::typeOverInsertedParen(QKeyEvent* event) {
    const QString typed = event->text();
    const QTextCursor cursor = textCursor();
    if (m_inserted_parens.empty() || cursor.hasSelection() ||
        (typed != QLatin1String("(") && typed != QLatin1String(")"))) {
        return false;
    }
    const int at = cursor.position();
    for (auto it = m_inserted_parens.rbegin(); it != m_inserted_parens.rend(); ++it) {
        if (!it->intact()) {
            continue;
        }
        const int inside = it->open.selectionEnd();
        const int close = it->close.selectionStart();
        if (typed == QLatin1String("(")) {
            // The "(" typed out of habit right after the completion: it is there already.
            if (at == inside && at == close && !it->open_taken) {
                it->open_taken = true;
                return true;
            }
            return false;
        }
        if (at != close) {
            continue;
        }
        // ")" steps over the inserted one when what was typed inside is complete: its
        // parentheses match and no string is open.
        QTextCursor between(document());
        between.setPosition(inside);
        between.setPosition(close, QTextCursor::KeepAnchor);
        const QString text = between.selectedText();
        int depth = 0;
        bool in_string = false;
        for (int i = 0; i < text.size() && depth >= 0; ++i) {
            if (SCADStringStep(text, i, in_string)) {
                continue;
            }
            depth += text[i] == u'(' ? 1 : text[i] == u')' ? -1 : 0;
        }
        if (depth != 0 || in_string) {
            return false;
        }
        QTextCursor after = cursor;
        after.setPosition(close + 1);
        setTextCursor(after);
        return true;
    }
    return false;
}

}  // namespace Kavro
