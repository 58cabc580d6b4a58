#pragma once

#include <memory>

#include "Kavro/Editor.h"
#include "Plintor/String.h"
#include "Plintor/UUID.h"
#include "ScadEngine/SCADModel.h"
#include "ScadLink/SCADCodeEditor.h"
#include "ScadLink/ScadLinkExport.h"

class QLabel;
class QVBoxLayout;

namespace Kavro {

class BasicThread;
class Button;
class ProgressWidget;
class QCustomLabel;
class QCustomStackedWidgetBase;
class QTModelManager;
class SCADSyntaxHighlighter;

// The "SCAD Code" page: the model's code in the editor; Evaluate stores it and builds the model
// on a "SCAD Rebuild" thread (Evaluate again stops a running build and builds the editor's
// text; closing the page lets a build finish), Revert loads the stored code. A sub-model shows its
// root's code folded down to its own code and the definitions it calls, its code in bold. A model
// without code shows a help page with "Begin coding".
class SCADLINK_EXPORT SCADCodeDialog : public Editor {
    Q_OBJECT
public:
    explicit SCADCodeDialog(QTModelManager* manager, QWidget* parent = nullptr);
    ~SCADCodeDialog() override;

    void updateValues() override;
    TranslatedString customDialogTitle() const override;
    StringView customDialogIcon() const override;
    void setTarget(const DynamicPointer<QTDesignObject>& target) override;
    bool allowFinish() const override;
    void setup(DesignObjectDialog* dialog, const ShowPropertiesSettings& settings) override;

    SCADCodeEditor* editor() const { return m_editor; }
    Button* evaluateButton() const { return m_evaluate; }
    Button* revertButton() const { return m_revert; }
    QCustomLabel* statusLabel() const { return m_status; }
    QLabel* hintLabel() const { return m_hint; }
    bool showsCodePage() const;
    bool isEvaluating() const { return m_thread != nullptr; }
    const String& storedCode() const { return m_stored_code; }

    void evaluateSlot();
    void revertSlot();
    void beginCodingSlot();
    void onModelSelectedSlot(Buffer<UUID> selected, bool changed);
    void onModelDeletedSlot(UUID id);

signals:
    void evaluationFinishedSignal(bool ok);

private:
    SCADModel findRootSCADModel() const;
    SCADModel displayModel(const SCADModel& root) const;
    SCADModel modelToUse() const;
    bool recomputeSelectionHighlight();
    void refreshEditorForTarget();
    void updateRevertEnabledState();
    void stopEvaluation();
    void evaluationFinished(u64 generation, SCADBuildEnd end);
    // Byte offsets of `code` (as last loaded) to character positions of the same text.
    u32 toPosition(StringView code, u32 offset) const;
    // The editor's text, while it differs from the model's code, is kept on the model as its
    // pending edits: they outlive the page, and the scene counts as unsaved while they exist.
    void keepPendingCode();
    // A clean editor takes the model's pending edits back, as an edit of the stored code.
    void restorePendingCode(const String& pending);

    QVBoxLayout* m_layout;
    QCustomStackedWidgetBase* m_stack;
    QWidget* m_code_page;
    QWidget* m_empty_page;
    SCADCodeEditor* m_editor;
    Button* m_evaluate;
    Button* m_revert;
    String m_stored_code;
    QCustomLabel* m_status;
    QLabel* m_hint;
    ProgressWidget* m_progress;
    SCADSyntaxHighlighter* m_highlighter;
    SCADModel m_target_model;
    SCADModel m_selected_model;
    UUID m_target_id;
    UUID m_root_id;
    QTModelManager* m_manager;
    bool m_has_code = false;
    bool m_editing_root = false;
    std::unique_ptr<BasicThread> m_thread;
    u64 m_generation = 0;
};

}  // namespace Kavro
