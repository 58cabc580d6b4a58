#pragma once

#include <memory>
#include <vector>

#include "Kavro/Editor.h"
#include "Plintor/String.h"
#include "ScadEngine/OpenSCADFactory.h"
#include "ScadEngine/SCADModel.h"
#include "ScadLink/ScadLinkExport.h"

class QLabel;
class QVBoxLayout;

namespace Kavro {

class BasicThread;
class GenericOptionsGroup;
class ProgressWidget;
class QCustomScrollArea;
class QCustomStackedWidgetBase;
class QTModelManager;

// The "SCAD Properties" page: the customizer variables of the model's code as option widgets,
// grouped as the engine groups them; a finished edit rebuilds the model on a "SCAD Rebuild"
// thread (one at a time: a new edit stops the running build; closing the page lets it finish).
// A model without variables shows how to declare them. A failed rebuild's first error, or a good
// one's first warning, shows under the options.
class SCADLINK_EXPORT SCADPropertiesDialog : public Editor {
    Q_OBJECT
public:
    explicit SCADPropertiesDialog(QTModelManager* manager, QWidget* parent = nullptr);
    ~SCADPropertiesDialog() override;

    void updateValues() override;
    TranslatedString customDialogTitle() const override;
    StringView customDialogIcon() const override;
    void setTarget(const DynamicPointer<QTDesignObject>& target) override;
    EditorShowMode showMode() const override;
    void setup(DesignObjectDialog* dialog, const ShowPropertiesSettings& settings) override;

    // The topmost SCAD model of the unbroken chain of SCAD ancestors of the target.
    SCADModel findRootSCADModel() const;

    // For tests and the shell.
    bool showsHelp() const;
    const std::vector<GenericOptionsGroup*>& optionWidgets() const { return m_option_widgets; }
    bool isRebuilding() const { return m_rebuild_thread != nullptr; }
    QLabel* errorLabel() const { return m_error; }
    ProgressWidget* progressBar() const { return m_progress; }

signals:
    // A rebuild this page started has finished (not sent for one that was replaced).
    void rebuildFinishedSignal(bool ok);

private:
    void refreshOptions();
    void rebuildWithOptions();
    void clearOptionWidgets();
    void stopRebuild();
    void rebuildFinished(u64 generation, SCADBuildEnd end, const String& message);

    String m_options_key;
    QVBoxLayout* m_layout;
    QCustomStackedWidgetBase* m_stack;
    QWidget* m_help;
    QWidget* m_options_column;
    std::vector<QWidget*> m_group_boxes;
    std::vector<GenericOptionsGroup*> m_option_widgets;
    QCustomScrollArea* m_options_page;
    QLabel* m_error;
    ProgressWidget* m_progress;
    SCADModel m_target_model;
    QTModelManager* m_manager;
    std::unique_ptr<OpenSCADFactory> m_factory;
    std::unique_ptr<BasicThread> m_rebuild_thread;
    // Each rebuild's number: a completion acts only while its rebuild is the latest.
    u64 m_generation = 0;
};

}  // namespace Kavro
