#pragma once

#include <QPlainTextEdit>
#include <QSet>
#include <QStringList>
#include <QTextBlock>
#include <QTextBlockUserData>
#include <QTextCursor>
#include <vector>

#include "Plintor/Buffer.h"
#include "Plintor/String.h"
#include "Plintor/Vector.h"
#include "ScadEngine/SCADModel.h"
#include "ScadLink/ScadLinkExport.h"

class QCompleter;
class QHBoxLayout;
class QStringListModel;
class QTimer;

namespace Kavro {

class Button;
class QCustomLabel;
class QCustomLineEdit;
class SCADSyntaxHighlighter;
class SCADCodeEditor;
struct SCADBuiltinSpec;

// Fold structure of one block.
struct SCADLINK_EXPORT FoldData : public QTextBlockUserData {
    u8 foldable = 0;
    u8 folded = 0;
    u8 kind = 0;  // 0 none, 1 braces, 2 block comment, 3 parentheses or brackets
    i32 braceDelta = 0;
    i32 parenDelta = 0;
    i32 bracketDelta = 0;
    i32 depth = 0;
    u8 opensBlockComment = 0;
    u8 closesBlockComment = 0;
    // The running state before the block, so a recalculation can start at an edited block.
    i32 braceDepth = 0;
    i32 parenDepth = 0;
    i32 bracketDepth = 0;
    u8 inComment = 0;
};

class LineNumberArea : public QWidget {
public:
    explicit LineNumberArea(SCADCodeEditor* editor);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SCADCodeEditor* m_editor;
};

class FoldGutterArea : public QWidget {
public:
    explicit FoldGutterArea(SCADCodeEditor* editor);
    QSize sizeHint() const override { return {14, 0}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    SCADCodeEditor* m_editor;
};

using SCADRanges = Buffer<Vector<2, u32>>;

// The SCAD code editor: line numbers, fold gutter and folding, current-line and bold-range
// highlights, a search bar, completion of built-ins and identifiers, the argument hint, and the
// last build's messages marked on their lines.
class SCADLINK_EXPORT SCADCodeEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit SCADCodeEditor(QWidget* parent = nullptr);
    ~SCADCodeEditor() override;

    void setValue(StringView code);
    // Replaces the whole text as one edit that Undo takes back; every fold opens.
    void replaceText(StringView code);
    String getValue() const;
    void setSyntaxHighlighter(SCADSyntaxHighlighter* highlighter);
    SCADSyntaxHighlighter* syntaxHighlighter() const { return m_highlighter; }
    // Document positions; end <= start removes the range.
    void setBoldRange(u32 start, u32 end);
    u32 boldStart() const { return m_bold_start; }
    u32 boldEnd() const { return m_bold_end; }
    void scrollToCharPosition(u32 position);
    // Marks the messages on their lines (1-based; 0: no line): wavy underline, red line
    // number, the message as the line's tooltip.
    void setDiagnostics(const Buffer<SCADDiagnostic>& diagnostics);
    const Buffer<SCADDiagnostic>& diagnostics() const { return m_diagnostics; }

    int lineNumberAreaWidth() const;
    static constexpr int kFoldGutterWidth = 14;

    // Search.
    void showSearchBar();
    void hideSearchBar();
    bool isSearchVisible() const { return m_search_visible; }
    QCustomLineEdit* searchField() const { return m_search_field; }
    QCustomLabel* searchStatus() const { return m_search_status; }
    QWidget* searchBar() const { return m_search_bar; }
    void repositionSearchBar();

    // Completion and argument hint.
    QCompleter* completer() const { return m_completer; }
    QString completionPrefixUnderCursor() const;
    void showCompletionPopup(bool forced);
    QString renderSignatureHtml(const SCADBuiltinSpec& spec, int argIndex, int elementIndex) const;

    // Folding.
    void recalculateFoldRegions();
    // Recalculates from the block `first` on, until the state before a block after `last` is
    // the one it holds already.
    void recalculateFoldRegions(int first, int last);
    QTextBlock findFoldEnd(const QTextBlock& block) const;
    void toggleFold(const QTextBlock& block);
    // Opens every folded region that hides the block.
    void revealBlock(const QTextBlock& block);
    void collapseOutsideRanges(const SCADRanges& ranges);
    void expandAllFolds();
    SCADRanges translateCleanRangesToCurrent(const SCADRanges& ranges);
    // The text as it is becomes the clean text those ranges are given in (the code was stored
    // from it); the undo history stays.
    void markClean();
    // Finishes a running fold animation at once.
    void finishFoldAnimation();
    bool isFoldAnimating() const;
    int foldTimerInterval() const;

    void paintLineNumbers(QPaintEvent* event);
    void paintFoldGutter(QPaintEvent* event);
    void handleFoldGutterClick(QMouseEvent* event);

signals:
    void argumentInfoChangedSignal(QString html);

public slots:
    void findNextSlot();
    void findPreviousSlot();
    // The search field's text changed: searches from where the search began.
    void findAsYouTypeSlot();
    void highlightCurrentLineSlot();
    void updateArgumentTooltipSlot();
    void insertCompletionSlot(const QString& word);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

private:
    // The parentheses a completion inserted, each selected by a cursor of its own.
    struct InsertedParens {
        QTextCursor open;
        QTextCursor close;
        // A "(" typed right after it was taken as this one, or text went in or the cursor left:
        // the next "(" is typed.
        bool open_taken = false;
        // Neither parenthesis was deleted.
        bool intact() const {
            return open.selectedText() == QLatin1String("(") &&
                   close.selectedText() == QLatin1String(")");
        }
    };

    // After an edit: the bold range is where its cursors went.
    void followBoldRange();
    void createSearchBar();
    void find(bool backward);
    // The first match from `from` on (backwards: before it), wrapping once; null when none.
    QTextCursor findFrom(const QString& term, int from, bool backward) const;
    void showMatch(const QTextCursor& match);
    // The keys of the search, then of completion, before the plain editor: whether they took it.
    bool searchKey(QKeyEvent* event);
    bool completionKey(QKeyEvent* event);
    // After the plain editor handled a key: opens, follows or closes the completion list.
    void completeAfterKey(QKeyEvent* event);
    // A ")" typed right before a ")" a completion inserted steps over it, and a "(" typed right
    // after its "(" is not doubled: whether the key was taken so.
    bool typeOverInsertedParen(QKeyEvent* event);
    void forgetLeftParensSlot();
    void ensureCompleter();
    void refreshCompletionModel();
    // Adds the text's identifiers to the word list, except the one at or touching `skip_at`.
    void learnIdentifiers(StringView text, u32 skip_at = ~0u);
    void learnLeftLineSlot();
    void hideArgumentTooltip();
    void updateLineNumberAreaWidthSlot();
    void updateLineNumberAreaSlot(const QRect& rect, int dy);
    void updateFoldDataSlot();
    void animateFoldStep();
    void relayout();
    // The blocks a fold of the region at `block` hides, or an expansion shows (a folded nested
    // region shows its header only).
    std::vector<QTextBlock> foldBlocks(const QTextBlock& block, bool expanding) const;
    void setBlockShown(QTextBlock block, bool shown);
    // Whether the block lies in a folded region (hidden, or shown there after an edit).
    bool coveredByFold(const QTextBlock& block) const;
    // Moves the cursor out of hidden lines: to the start of the next shown line, or backwards
    // (or with none below) to the end of the shown line above; a selection keeps its anchor.
    void stepOverFold(bool forward);
    // The cursor never rests in a folded region: moved there, it steps over the region; put
    // there by an edit, the region opens.
    void keepCursorOutOfFoldsSlot();
    // Delete at the end of a line above a folded region, or Backspace at the start of a line
    // below one, opens the region first.
    void openFoldAtDeleteEdge(QKeyEvent* event);

    LineNumberArea* m_line_numbers;
    FoldGutterArea* m_fold_gutter;
    QWidget* m_search_bar = nullptr;
    QHBoxLayout* m_search_layout = nullptr;
    QCustomLineEdit* m_search_field = nullptr;
    Button* m_next_button = nullptr;
    Button* m_previous_button = nullptr;
    Button* m_close_button = nullptr;
    QCustomLabel* m_search_status = nullptr;
    // Where the search began (typed text searches from there), and the cursor it last showed.
    QTextCursor m_search_origin;
    QTextCursor m_search_shown;
    SCADSyntaxHighlighter* m_highlighter = nullptr;
    QTimer* m_fold_timer = nullptr;
    std::vector<QTextBlock> m_pending_fold_blocks;
    bool m_fold_collapsing = false;
    bool m_search_visible = false;
    bool m_fold_update_pending = false;
    u32 m_bold_start = 0;
    u32 m_bold_end = 0;
    QTextCursor m_bold_from;  // follow the edits; the end stays before text typed at it
    QTextCursor m_bold_to;
    QCompleter* m_completer = nullptr;
    QStringListModel* m_completion_model = nullptr;
    bool m_completion_suppressed = false;
    // Pairs inserted by completions whose parentheses are both still there, newest last.
    std::vector<InsertedParens> m_inserted_parens;
    static constexpr size_t kMaxInsertedParens = 64;
    // Identifiers of the text as last set, and the sorted word list built from them; a
    // keystroke adds the words of its own line only.
    QSet<QString> m_known_words;
    QStringList m_sorted_words;
    bool m_words_added = false;  // since the list was last handed to the completer
    int m_cursor_block = 0;
    bool m_words_stale = true;
    // The clean text (setValue or markClean) and the undo commands that led to it.
    QString m_clean_text;
    int m_clean_steps = 0;
    // Blocks changed since the last fold recalculation (-1: none), and whether a fold hid any.
    int m_fold_dirty_first = -1;
    int m_fold_dirty_last = -1;
    bool m_any_hidden = false;
    // The cursor's position as last seen, and the range of the current event's edits (-1: none).
    int m_last_cursor_position = 0;
    int m_edit_from = -1;
    int m_edit_to = -1;
    Buffer<SCADDiagnostic> m_diagnostics;
};

}  // namespace Kavro
