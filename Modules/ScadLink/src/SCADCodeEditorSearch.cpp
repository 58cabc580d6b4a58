// The search bar of the code editor.
#include "ScadLink/SCADCodeEditor.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScrollBar>
#include <algorithm>

#include "Panelkit/Button.h"
#include "Panelkit/QCustomLabel.h"
#include "Panelkit/QCustomLineEdit.h"
#include "Panelkit/QtString.h"

namespace Kavro {

// Builds a hidden search bar over the editor's top-right corner, made of a text field, previous
// and next buttons, a status label and a close button. Keys reach it through searchKey and through
// eventFilter on the field. find searches from the current selection in either direction and wraps
// around at the end. findAsYouTypeSlot searches again from m_search_origin after each edit of the
// field. showMatch opens any folds around a match so the selection can be seen. m_search_shown
// holds the last cursor the bar set, which tells a cursor move by the user apart from one made by
// the search.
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
    connect(m_search_field, &QCustomLineEdit::editedSignal, this,
            &SCADCodeEditor::findAsYouTypeSlot);
}

void SCADCodeEditor::repositionSearchBar() {
    if (!m_search_bar) {
        return;
    }
    // The width is the editor width minus both gutters, clamped to 100..420. For example, 500 - 60
    // = 440 becomes 420.
    const int w = std::clamp(width() - kFoldGutterWidth - lineNumberAreaWidth(), 100, 420);
    const int h = m_search_bar->sizeHint().height();
    const int scroll = verticalScrollBar()->isVisible() ? verticalScrollBar()->width() : 0;
    // Placed 2 px below the top and 2 px from the right edge, to the left of the vertical scroll
    // bar when that bar is shown.
    m_search_bar->setGeometry(width() - w - 2 - scroll, 2, w, h);
}

void SCADCodeEditor::showSearchBar() {
    m_search_visible = true;
    m_search_bar->show();
    m_search_bar->raise();
    repositionSearchBar();
    m_search_field->setFocus();
    // Both the origin and the last cursor shown start at the current cursor, so the first typed
    // text searches from here and is not taken for a user move.
    m_search_origin = textCursor();
    m_search_shown = textCursor();
    // A selection fills the field, and selectAll lets the next typed text replace it.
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

QTextCursor SCADCodeEditor::findFrom(const QString& term, int from, bool backward) const {
    // Case-insensitive, the text taken literally; once more from the other end when nothing
    // is found.
    const QTextDocument::FindFlags flags =
        backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    QTextCursor match = document()->find(term, from, flags);
    if (match.isNull()) {
        // When nothing is found, the search runs again from the document's end for backward
        // searches, or from its start otherwise. The result is null only if the term appears
        // nowhere.
        match = document()->find(term, backward ? document()->characterCount() - 1 : 0, flags);
    }
    return match;
}

void SCADCodeEditor::showMatch(const QTextCursor& match) {
    // A match in a folded region: the region opens first, so what is selected can be seen.
    revealBlock(match.block());
    m_search_shown = match;
    setTextCursor(match);
    ensureCursorVisible();
}

void SCADCodeEditor::find(bool backward) {
    const QString term = m_search_field->text();
    if (term.isEmpty()) {
        m_search_status->clear();
        return;
    }
    const QTextCursor cursor = textCursor();
    const QTextCursor match =
        findFrom(term, backward ? cursor.selectionStart() : cursor.selectionEnd(), backward);
    // Without a match the cursor and its selection stay where they were.
    if (!match.isNull()) {
        showMatch(match);
        m_search_origin = match;  // text typed next searches on from here
    }
    m_search_status->setText(match.isNull() ? ToQString(TR("Not found")) : QString());
}

void SCADCodeEditor::findAsYouTypeSlot() {
    const QTextCursor cursor = textCursor();
    // The position and the anchor are both compared, so a change that only alters the selection
    // still counts as a move.
    if (cursor.position() != m_search_shown.position() ||
        cursor.anchor() != m_search_shown.anchor()) {
        m_search_origin = cursor;  // the user moved the cursor: the search begins there
    }
    const QString term = m_search_field->text();
    if (term.isEmpty()) {
        // Erased back to nothing: the cursor returns to where the search began.
        m_search_status->clear();
        m_search_shown = m_search_origin;
        setTextCursor(m_search_origin);
        return;
    }
    // Each character searches again from where the search began, not from the last match.
    const QTextCursor match = findFrom(term, m_search_origin.selectionStart(), false);
    if (!match.isNull()) {
        showMatch(match);
    }
    m_search_status->setText(match.isNull() ? ToQString(TR("Not found")) : QString());
}

void SCADCodeEditor::findNextSlot() {
    find(false);
}

void SCADCodeEditor::findPreviousSlot() {
    find(true);
}

bool SCADCodeEditor::eventFilter(QObject* watched, QEvent* event) {
    // In the field, Enter searches forward, Shift+Enter backward, and Escape closes the bar. These
    // keys are consumed, so the field does not act on them.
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

// Returns true when the key was handled. The platform's Find shortcut always opens the bar. Escape
// and Enter are handled only while the bar is visible. F3 and Shift+F3 search with whatever the
// field holds, even while the bar is hidden.
bool SCADCodeEditor::searchKey(QKeyEvent* event) {
    if (event->matches(QKeySequence::Find)) {
        showSearchBar();
        return true;
    }
    if (m_search_visible) {
        if (event->key() == Qt::Key_Escape) {
            hideSearchBar();
            return true;
        }
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            find(event->modifiers() & Qt::ShiftModifier);
            return true;
        }
    }
    if (event->key() == Qt::Key_F3) {
        find(event->modifiers() & Qt::ShiftModifier);
        return true;
    }
    return false;
}

}  // namespace Kavro
