/*
 * Implements the properties page that edits a SCAD model's code. A stack holds two pages: a code
 * page with the editor and highlighter, the argument hint, the Evaluate and Revert buttons, a
 * status line and a progress bar; and a help page shown while there is no code. Model data is read
 * under the lookup's read lock. When the displayed model is a sub-model of a SCAD root, the editor
 * holds the root's code and folds away everything except the sub-model's span and the definitions
 * it calls, and edits and evaluations then go to the root. Typed text stays on the model as
 * pending edits until Evaluate stores it and rebuilds on a BasicThread. The build's result returns
 * to this page only if its generation number still matches.
 */
#include "ScadLink/SCADCodeDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

#include "Kavro/QTModelManager.h"
#include "Kavro/ShowPropertiesSettings.h"
#include "Panelkit/Button.h"
#include "Panelkit/QCustomLabel.h"
#include "Panelkit/QCustomProgressBar.h"
#include "Panelkit/QCustomScrollArea.h"
#include "Panelkit/QCustomStackedWidgetBase.h"
#include "Panelkit/QTTools.h"
#include "Panelkit/QtString.h"
#include "Panelkit/ResizeVisibleAnimation.h"
#include "Plintor/Thread.h"
#include "SCADBuildKeeper.h"
#include "SCADCodeScan.h"
#include "ScadEngine/SCADLexer.h"
#include "ScadLink/SCADExampleView.h"
#include "ScadLink/SCADSyntaxHighlighter.h"

namespace Kavro {

namespace K = SCADTokenKind;

namespace {

constexpr int kSlideAutomatic = 4;

}  // namespace

// Builds both pages up front and opens on the help page; updateValues(), run from setup(),
// switches to the code page when the model has code.
SCADCodeDialog::SCADCodeDialog(QTModelManager* manager, QWidget* parent)
    : Editor(parent), m_manager(manager) {
    setWindowTitle(ToQString(TR("Code")));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(4, 4, 4, 4);
    m_stack = new QCustomStackedWidgetBase(this);
    m_layout->addWidget(m_stack);

    m_code_page = new QWidget;
    auto* code_layout = new QVBoxLayout(m_code_page);
    code_layout->setContentsMargins(0, 0, 0, 0);
    m_editor = new SCADCodeEditor(m_code_page);
    m_editor->setMinimumHeight(200);
    m_highlighter = new SCADSyntaxHighlighter(m_editor->document());
    m_editor->setSyntaxHighlighter(m_highlighter);
    // Rich text, shown only while the editor reports a non-empty argument hint; the connection
    // below does this.
    m_hint = new QLabel(m_code_page);
    m_hint->setTextFormat(Qt::RichText);
    m_hint->setWordWrap(true);
    m_hint->hide();
    auto* row = new QHBoxLayout;
    m_evaluate = new Button(
        TR("Evaluate"), "Imports/scad", [this](Button*) { evaluateSlot(); }, m_code_page);
    m_revert = new Button(
        TR("Revert"), "undo", [this](Button*) { revertSlot(); }, m_code_page);
    // Stays off until the editor's text differs from the model's stored code;
    // updateRevertEnabledState() keeps it in step.
    m_revert->setEnabled(false);
    m_evaluate->setButtonState(2);
    m_revert->setButtonState(2);
    row->addWidget(m_evaluate);
    row->addWidget(m_revert);
    row->addStretch(1);
    m_status = new QCustomLabel(m_code_page);
    m_status->setWordWrap(true);
    m_progress = new QCustomProgressBar(m_code_page);
    m_progress->hide();
    code_layout->addWidget(m_editor, 1);
    code_layout->addWidget(m_hint);
    code_layout->addLayout(row);
    code_layout->addWidget(m_status);
    code_layout->addWidget(m_progress);

    m_empty_page = new QWidget;
    // The horizontal size hint is ignored, so the width of the help column does not widen the
    // page.
    m_empty_page->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* empty_layout = new QVBoxLayout(m_empty_page);
    empty_layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QCustomScrollArea(m_empty_page);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setMatchViewportWidth(true);
    auto* column = new QWidget;
    auto* column_layout = new QVBoxLayout(column);
    column_layout->setContentsMargins(20, 20, 20, 20);
    AddSCADCodeHelp(column_layout);
    scroll->setWidget(column);
    empty_layout->addWidget(scroll, 1);
    auto* begin = new Button(
        TR("Begin coding"), "Imports/scad", [this](Button*) { beginCodingSlot(); }, m_empty_page);
    begin->setButtonState(2);
    empty_layout->addWidget(begin);

    m_stack->addWidget(m_code_page);
    m_stack->addWidget(m_empty_page);
    m_stack->setCurrentWidget(m_empty_page);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);

    connect(m_editor, &SCADCodeEditor::argumentInfoChangedSignal, this,
            [this](const QString& html) {
                m_hint->setText(html);
                m_hint->setVisible(!html.isEmpty());
            });
    // Every text change recomputes Revert and copies the text to the model as pending edits, so
    // typed code outlives the page.
    connect(m_editor, &QPlainTextEdit::textChanged, this,
            &SCADCodeDialog::updateRevertEnabledState);
    connect(m_editor, &QPlainTextEdit::textChanged, this, &SCADCodeDialog::keepPendingCode);
    // Without a manager, the page never follows selection or deletion.
    if (m_manager) {
        connect(m_manager, &QTModelManager::onSelectedSignal, this,
                &SCADCodeDialog::onModelSelectedSlot);
        connect(m_manager, &QTModelManager::onDeleteModel, this,
                &SCADCodeDialog::onModelDeletedSlot);
    }
}

// KeepSCADBuild simply drops a null thread or one that has already finished.
SCADCodeDialog::~SCADCodeDialog() {
    // A running build finishes without its page: the model gets the geometry of its code.
    KeepSCADBuild(m_manager, std::move(m_thread));
}

void SCADCodeDialog::setup(DesignObjectDialog* dialog, const ShowPropertiesSettings& settings) {
    Editor::setup(dialog, settings);
    updateValues();  // the page opens on the model's code
}

TranslatedString SCADCodeDialog::customDialogTitle() const {
    return TR("SCAD Code");
}

StringView SCADCodeDialog::customDialogIcon() const {
    return "Imports/scad";
}

// The dialog may finish only while the model has code; updateValues() emits allowFinishChanged
// when this flips.
bool SCADCodeDialog::allowFinish() const {
    return m_has_code;
}

bool SCADCodeDialog::showsCodePage() const {
    return m_stack->currentWidget() == m_code_page;
}

// The old selection is dropped, so a sub-model picked under an earlier target is not shown. With a
// null target, m_target_model keeps its last value.
void SCADCodeDialog::setTarget(const DynamicPointer<QTDesignObject>& target) {
    Editor::setTarget(target);
    m_selected_model = SCADModel();
    if (target) {
        m_target_model = SCADModel(getModel());
    }
}

// An invalid target is returned as it is, so callers test valid() on the result.
SCADModel SCADCodeDialog::findRootSCADModel() const {
    return m_target_model.valid() ? m_target_model.rootModel() : m_target_model;
}

// The selection is shown only when it is a proper descendant of the root. With root A, a selected
// child B gives B; selecting A itself, or a model outside A, gives the target.
SCADModel SCADCodeDialog::displayModel(const SCADModel& root) const {
    if (m_selected_model.valid() && root.valid() && !(m_selected_model.model() == root.model()) &&
        root.model().isAncestorOf(m_selected_model.model())) {
        return m_selected_model;
    }
    return m_target_model;
}

// m_editing_root is set while the editor holds a root's code on behalf of a sub-model; edits,
// Revert and Evaluate then act on the root.
SCADModel SCADCodeDialog::modelToUse() const {
    return m_editing_root ? findRootSCADModel() : m_target_model;
}

void SCADCodeDialog::updateValues() {
    if (!target() || !m_manager) {
        return;
    }
    QString failure;  // the last build's first error: the page opens on what to mend
    {
        // Widgets are changed only after this block releases the lock.
        RLock lock = m_manager->lookup().readLock();
        m_target_model = SCADModel(getModel());
        if (!m_target_model.valid()) {
            return;
        }
        const bool has_code = !m_target_model.scadCode().empty();
        // allowFinishChanged is emitted only when the answer flips.
        if (has_code != m_has_code) {
            m_has_code = has_code;
            emit allowFinishChanged();
        }
        for (const SCADDiagnostic& d : m_target_model.diagnostics()) {
            if (d.level >= LogLevel::Error) {
                failure = ToQString(StringView(d.message()));
                break;
            }
        }
    }
    // While a build runs, its own status text stays in place.
    if (!isEvaluating()) {
        m_status->setText(failure);  // before the refresh, which may leave a notice
    }
    // The selection is recomputed first because refreshEditorForTarget() reads m_selected_model
    // through displayModel().
    recomputeSelectionHighlight();
    refreshEditorForTarget();
    // Code typed and not evaluated (kept on the model while the page was closed) shows too.
    if (m_has_code || m_editor->getValue().view() != m_stored_code.view()) {
        m_stack->slideInWgt(m_code_page, kSlideAutomatic, false);
    } else if (m_editor->document()->isEmpty()) {
        m_stack->slideInWgt(m_empty_page, kSlideAutomatic, false);
    }
}

// Picks the first selected SCAD model that is a proper descendant of the root, or none, and
// returns whether that pick differs from the previous one.
bool SCADCodeDialog::recomputeSelectionHighlight() {
    SCADModel candidate;
    if (m_manager && target()) {
        RLock lock = m_manager->lookup().readLock();
        const SCADModel root = findRootSCADModel();
        if (m_target_model.valid() && root.valid()) {
            for (const Model& model :
                 m_manager->lookup().getModelsByID(m_manager->lookup().selected())) {
                if (SCADModel::IsSCADModel(model) && !(model == root.model()) &&
                    root.model().isAncestorOf(model)) {
                    candidate = SCADModel(model);
                    break;
                }
            }
        }
    }
    const bool changed = !(candidate.model() == m_selected_model.model());
    m_selected_model = candidate;
    return changed;
}

// The signal's arguments are ignored: the selection is read from the lookup, and the editor
// reloads only when the pick has changed.
void SCADCodeDialog::onModelSelectedSlot(Buffer<UUID>, bool) {
    if (recomputeSelectionHighlight()) {
        refreshEditorForTarget();
    }
}

// Converts a UTF-8 byte offset into a UTF-16 position in the QString form of the code. In "é=1"
// the é takes two bytes but one unit, so offset 3 gives 2. Offsets past the end are clamped to the
// size.
u32 SCADCodeDialog::toPosition(StringView code, u32 offset) const {
    offset = std::min(offset, code.size());
    return u32(QString::fromUtf8(code.data(), qsizetype(offset)).size());
}

void SCADCodeDialog::refreshEditorForTarget() {
    if (!m_manager) {
        return;
    }
    String root_code;
    String display_code;
    String target_code;
    u32 offset = SCADModel::kNoOffset;
    bool sub_model = false;
    bool root_valid = false;
    // Pending edits are read from the root when there is one, the same model whose code the editor
    // holds.
    String pending;
    {
        RLock lock = m_manager->lookup().readLock();
        const SCADModel root = findRootSCADModel();
        pending = (root.valid() ? root : m_target_model).model().pendingEdits();
        // The ids are kept for onModelDeletedSlot(), which receives only an id.
        m_target_id = m_target_model.valid() ? m_target_model.model().id() : UUID::Null();
        m_root_id = root.valid() ? root.model().id() : UUID::Null();
        root_valid = root.valid();
        const SCADModel display = displayModel(root);
        sub_model = root_valid && display.valid() && !(display.model() == root.model());
        if (root_valid) {
            root_code = root.scadCode();
        }
        target_code = m_target_model.scadCode();
        if (sub_model) {
            display_code = display.scadCode();
            offset = display.codeOffset();
        }
        // Diagnostics come from the model whose code is shown, which is the root whenever it is
        // valid.
        if (root_valid || m_target_model.valid()) {
            m_editor->setDiagnostics((root_valid ? root : m_target_model).diagnostics());
        }
    }
    // Taken once, before any load, so both paths below judge the user's edits by the text as it
    // was.
    const bool clean = m_editor->getValue().view() == m_stored_code.view();
    // The editor's text is replaced only while it holds no edits of the user's.
    auto load = [&](const String& code) {
        if (code.view() == m_stored_code.view()) {
            return;
        }
        if (clean) {
            m_stored_code = code;
            m_editor->setValue(code);
        } else {
            m_status->setText(ToQString(TR("The model's code changed; Revert loads it.")));
        }
    };
    if (sub_model) {
        // Set before loading, so modelToUse() already names the root whose code is loaded.
        m_editing_root = true;
        load(root_code);
        // The root's unevaluated edits replace the freshly loaded text, but only while the editor
        // is clean.
        restorePendingCode(pending);
        // Ranges are computed on the stored code, whose byte offsets they are, and are mapped
        // through later edits further down.
        const StringView code = m_stored_code;
        // When the sub-model has no usable offset, its code is searched for: display code found at
        // byte 40 of the root gives offset 40. An empty display code gives no span.
        if (offset == SCADModel::kNoOffset || offset >= code.size()) {
            const u32 found = code.indexOf(display_code);
            offset = display_code.empty() ? SCADModel::kNoOffset : found;
        }
        SCADRanges ranges;
        // The span is added only when its start lies inside the code, and its end is clamped to
        // the code's end.
        if (offset != SCADModel::kNoOffset && offset < code.size()) {
            ranges.push_back(
                Vector<2, u32>(offset, std::min<u32>(code.size(), offset + display_code.size())));
        }
        // The definitions of the modules and functions it calls.
        HashSet<String> callees;
        // Collects the names called in the sub-model's code: an identifier right before "(", as
        // bolt in bolt(3). Only these direct callees count; names called inside their definitions
        // are not added.
        const Buffer<SCADToken> own = SCADLexer(display_code).tokenize();
        for (u32 i = 0; i + 1 < own.size(); ++i) {
            if (own[i].kind == K::e_identifier && own[i + 1].kind == K::e_open_paren) {
                callees.insert(String(own[i].text));
            }
        }
        if (!callees.empty()) {
            const Buffer<SCADToken> tokens = SCADLexer(code).tokenize();
            for (u32 i = 0; i + 1 < tokens.size(); ++i) {
                // A module or function keyword followed by a callee's name starts a definition.
                // Its range runs from the keyword to the token that SCADDefinitionEnd() gives, or
                // only through the name when that token is the end token.
                if ((tokens[i].kind == K::e_module || tokens[i].kind == K::e_function) &&
                    tokens[i + 1].kind == K::e_identifier && callees.contains(tokens[i + 1].text)) {
                    const u32 end = SCADDefinitionEnd(tokens, i);
                    const u32 stop =
                        tokens[end].kind == K::e_end ? tokens[i + 1].end : tokens[end].end;
                    ranges.push_back(Vector<2, u32>(tokens[i].start, stop));
                }
            }
        }
        // Byte offsets of the stored code to positions of its text, then through the edits.
        for (auto& range : ranges) {
            range = Vector<2, u32>(toPosition(code, range[0]), toPosition(code, range[1]));
        }
        const SCADRanges mapped = m_editor->translateCleanRangesToCurrent(ranges);
        // Everything outside the sub-model's span and its callees' definitions is folded away.
        m_editor->collapseOutsideRanges(mapped);
        // The first range is bolded and scrolled to when it is non-empty; (0, 0) clears the bold.
        if (!mapped.empty() && mapped[0][1] > mapped[0][0]) {
            m_editor->setBoldRange(mapped[0][0], mapped[0][1]);
            m_editor->scrollToCharPosition(mapped[0][0]);
        } else {
            m_editor->setBoldRange(0, 0);
        }
        return;
    }
    // Leaving root mode is noted so the folds it made can be undone.
    const bool was_root = m_editing_root;
    m_editing_root = false;
    const String& code = root_valid ? root_code : target_code;
    // The code is already in the editor, so there is no reload: the folds made by the root view
    // are undone, the bold is cleared and pending edits are restored.
    if (code.view() == m_stored_code.view()) {
        if (was_root) {
            m_editor->expandAllFolds();
        }
        m_editor->setBoldRange(0, 0);
        restorePendingCode(pending);
        return;
    }
    load(code);
    m_editor->setBoldRange(0, 0);
    restorePendingCode(pending);
}

// Puts the model's pending edits into the editor only when there are some, they differ from the
// stored code, and the editor holds no edits of its own; in every other case the text is left
// alone.
void SCADCodeDialog::restorePendingCode(const String& pending) {
    if (pending.empty() || pending.view() == m_stored_code.view() ||
        m_editor->getValue().view() != m_stored_code.view()) {
        return;
    }
    QTextCursor cursor(m_editor->document());
    cursor.select(QTextCursor::Document);
    cursor.insertText(ToQString(StringView(pending)));  // Undo goes back to the stored code
}

// Runs on every text change. Under the write lock, it stores the editor's text on the model as
// pending edits, or clears them when the text equals the model's code.
void SCADCodeDialog::keepPendingCode() {
    if (!m_manager || !target()) {
        return;
    }
    const String text = m_editor->getValue();
    WLock lock = m_manager->lookup().writeLock();
    const SCADModel model = modelToUse();
    if (!model.valid()) {
        return;
    }
    Model handle = model.model();
    const StringView edits = model.scadCode().view() == text.view() ? StringView() : text.view();
    // Written only on a change, so unchanged text never touches the model.
    if (handle.pendingEdits().view() != edits) {
        handle.setPendingEdits(edits);
    }
}

// Revert is enabled only while the editor's text differs from the code stored on the model used
// for edits.
void SCADCodeDialog::updateRevertEnabledState() {
    bool differs = false;
    if (m_manager && target()) {
        RLock lock = m_manager->lookup().readLock();
        const SCADModel model = modelToUse();
        differs = model.valid() && model.scadCode().view() != m_editor->getValue().view();
    }
    m_revert->setEnabled(differs);
}

// The thread is told to stop and then freed; with no thread, nothing happens.
void SCADCodeDialog::stopEvaluation() {
    if (m_thread) {
        m_thread->stopThread();
        m_thread.reset();
    }
}

void SCADCodeDialog::evaluateSlot() {
    if (!m_manager || !target()) {
        return;  // nothing to store into
    }
    // A running build is stopped: the editor's text is what gets built.
    ++m_generation;
    // The generation was raised first, so a finish already posted by the old build no longer
    // matches and is ignored.
    stopEvaluation();
    SCADModel model;
    {
        RLock lock = m_manager->lookup().readLock();
        model = modelToUse();
    }
    // With no model to store into, the progress bar is hidden and nothing else changes.
    if (!model.valid()) {
        ResizeVisibleAnimation::run(m_progress, false, true, -1, 0);
        return;
    }
    m_stored_code = m_editor->getValue();
    m_editor->markClean();  // the stored code's offsets are offsets of this text
    // The stored code and the clean mark are updated even when there is nothing to evaluate.
    if (m_stored_code.empty()) {
        ResizeVisibleAnimation::run(m_progress, false, true, -1, 0);
        m_status->setText(ToQString(TR("No code to evaluate.")));
        return;
    }
    {
        WLock lock = m_manager->lookup().writeLock();
        // The code is stored on the model before the build starts, and the pending edits are
        // cleared because they are now that code.
        model.setSCAD(m_stored_code);
        model.model().setPendingEdits({});
    }
    m_status->setText(ToQString(TR("Evaluating...")));
    m_progress->setPercent(std::nan(""));
    ResizeVisibleAnimation::run(m_progress, true, true, -1, 0);
    // Raised again for this build: the finish it posts carries this number, and any later Evaluate
    // moves past it.
    const u64 generation = ++m_generation;
    DesignObjectLookup* lookup = &m_manager->lookup();
    m_thread = std::make_unique<BasicThread>(
        "SCAD Rebuild", false, [this, page = QPointer<QObject>(this), model, lookup, generation] {
            // Stays e_failed unless the rebuild writes another outcome.
            SCADBuildEnd end = SCADBuildEnd::e_failed;
            SCADModel(model).rebuild({}, lookup->lockPtr(), &end);
            PostToSCADPage(page, [this, generation, end] { evaluationFinished(generation, end); });
        });
    m_thread->start();
    updateRevertEnabledState();
}

void SCADCodeDialog::evaluationFinished(u64 generation, SCADBuildEnd end) {
    // A finish from a build that has since been replaced or stopped is dropped.
    if (generation != m_generation) {
        return;
    }
    if (m_thread) {
        // Posting is the build's last step, so its thread is at its end; the join waits for it
        // before it is freed.
        m_thread->join();
        m_thread.reset();
    }
    ResizeVisibleAnimation::run(m_progress, false, true, -1, 0);
    Buffer<SCADDiagnostic> diagnostics;
    {
        RLock lock = m_manager->lookup().readLock();
        const SCADModel model = modelToUse();
        if (model.valid()) {
            diagnostics = model.diagnostics();
        }
    }
    if (end == SCADBuildEnd::e_superseded) {
        // Code or values changed meanwhile: the build of those reports.
        m_status->clear();
        updateRevertEnabledState();
        return;
    }
    // Marks are set only for builds that finished, stopped or failed, never for superseded ones.
    m_editor->setDiagnostics(diagnostics);
    // A message on no line of the code (a timeout, a file not found) is shown as it is.
    auto unplaced = [&](u8 level) {
        for (const SCADDiagnostic& d : diagnostics) {
            if (d.line == 0 && d.level == level) {
                return ToQString(StringView(d.text));
            }
        }
        return QString();
    };
    // Built gives a done message, plus the first unplaced warning on a second line. Stopped gives
    // a notice. Failed gives the first unplaced error, or a pointer to the marked lines when there
    // is none.
    const bool ok = end == SCADBuildEnd::e_built;
    QString status;
    if (ok) {
        status = ToQString(TR("Evaluation complete."));
        if (const QString warning = unplaced(LogLevel::Warning); !warning.isEmpty()) {
            status += QLatin1Char('\n') + warning;
        }
    } else if (end == SCADBuildEnd::e_stopped) {
        status = ToQString(TR("Evaluation stopped."));
    } else if (const QString error = unplaced(LogLevel::Error); !error.isEmpty()) {
        status = error;
    } else {
        status = ToQString(TR("Evaluation failed. See the marked lines."));
    }
    m_status->setText(status);
    updateRevertEnabledState();
    // Listeners learn only whether the build succeeded.
    emit evaluationFinishedSignal(ok);
}

// Loads the code stored on the model used for edits back into the editor.
void SCADCodeDialog::revertSlot() {
    if (!m_manager || !target()) {
        return;
    }
    String code;
    {
        RLock lock = m_manager->lookup().readLock();
        const SCADModel model = modelToUse();
        if (!model.valid()) {
            return;
        }
        code = model.scadCode();
    }
    m_stored_code = code;
    // One edit that Undo takes back: the typed code is not lost.
    m_editor->replaceText(code);
    m_editor->markClean();
    // In root mode, the refresh folds and bolds again around the sub-model in the reloaded text.
    if (m_editing_root) {
        refreshEditorForTarget();
    }
    m_status->setText(ToQString(TR("Reverted to stored code.")));
    updateRevertEnabledState();
}

// Starter code goes only into an empty editor and becomes the stored code, so the editor counts as
// clean; the model receives it only on Evaluate.
void SCADCodeDialog::beginCodingSlot() {
    if (m_editor->document()->isEmpty()) {
        m_stored_code = "cube([10, 10, 10]); // My shape\n";
        m_editor->setValue(m_stored_code);
    }
    m_stack->slideInWgt(m_code_page, kSlideAutomatic, false);
    m_editor->setFocus();
}

// When the targeted sub-model is deleted and its root, a different model, still exists, the
// properties move to the root: with target B under root A, deleting B opens A.
void SCADCodeDialog::onModelDeletedSlot(UUID id) {
    if (!m_manager || m_target_id.isNull() || !(m_target_id == id) || m_root_id == id ||
        m_root_id.isNull()) {
        return;
    }
    {
        RLock lock = m_manager->lookup().readLock();
        if (!m_manager->lookup().model(m_root_id).valid()) {
            return;
        }
    }
    m_manager->showProperties(
        ShowPropertiesSettings(m_root_id, DesignDialogStyle::e_default, PopupInfo()));
}

}  // namespace Kavro
