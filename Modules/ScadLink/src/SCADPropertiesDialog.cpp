/*
 * The customizer page of a SCAD model: it builds editable option groups from the root model's
 * customizer variables and rebuilds the model on a worker thread when a value is edited.
 * refreshOptions lexes the root code, extracts its groups, drops variables a sub-model does not
 * use, applies the stored values, and rebuilds its widgets only when the root and target code
 * changed. rebuildWithOptions stores the collected values on the root under the write lock, then
 * starts a thread whose result reaches rebuildFinished through PostToSCADPage, where a generation
 * counter drops stale results. The destructor hands a running build to KeepSCADBuild.
 */
#include "ScadLink/SCADPropertiesDialog.h"

#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>
#include <cmath>

#include "Kavro/QTModelManager.h"
#include "Panelkit/GenericOptionsGroup.h"
#include "Panelkit/QCustomProgressBar.h"
#include "Panelkit/QCustomScrollArea.h"
#include "Panelkit/QCustomStackedWidgetBase.h"
#include "Panelkit/QTTools.h"
#include "Panelkit/QtString.h"
#include "Panelkit/ResizeVisibleAnimation.h"
#include "Plintor/Thread.h"
#include "SCADBuildKeeper.h"
#include "SCADCodeScan.h"
#include "ScadEngine/SCADCustomizer.h"
#include "ScadEngine/SCADLexer.h"
#include "ScadLink/SCADExampleView.h"

namespace Kavro {

namespace {

constexpr int kSlideAutomatic = 4;

}  // namespace

// The help page is added first and shown at the start; the options page is a scroll area whose
// column ends in a stretch.
SCADPropertiesDialog::SCADPropertiesDialog(QTModelManager* manager, QWidget* parent)
    : Editor(parent), m_manager(manager), m_factory(std::make_unique<OpenSCADFactory>()) {
    setWindowTitle(ToQString(TR("Variables")));
    m_layout = new QVBoxLayout(this);
    m_stack = new QCustomStackedWidgetBase(this);
    m_stack->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    m_progress = new QCustomProgressBar(this);
    m_progress->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_progress->hide();
    m_error = new QLabel(this);
    m_error->setWordWrap(true);
    m_error->setTextFormat(Qt::PlainText);
    m_error->setStyleSheet(QStringLiteral("color: #c03030;"));
    m_error->hide();
    m_layout->addWidget(m_stack, 1);
    m_layout->addWidget(m_error, 0);
    m_layout->addWidget(m_progress, 0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);

    m_options_page = new QCustomScrollArea;
    m_options_page->setWidgetResizable(true);
    m_options_page->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    m_options_column = new QWidget;
    auto* column = new QVBoxLayout(m_options_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // The stretch stays last: refreshOptions inserts each group box just before it.
    column->addStretch(1);
    m_options_page->setWidget(m_options_column);

    m_help = new QWidget;
    m_help->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* help_layout = new QVBoxLayout(m_help);
    help_layout->setContentsMargins(0, 0, 0, 0);
    help_layout->setSpacing(0);
    auto* help_scroll = new QCustomScrollArea(m_help);
    help_scroll->setFrameShape(QFrame::NoFrame);
    help_scroll->setWidgetResizable(true);
    help_scroll->setMatchViewportWidth(true);
    auto* help_column = new QWidget;
    auto* help_column_layout = new QVBoxLayout(help_column);
    help_column_layout->setContentsMargins(20, 20, 20, 20);
    help_column_layout->setSpacing(10);
    AddSCADCustomizerHelp(help_column_layout);
    help_scroll->setWidget(help_column);
    help_layout->addWidget(help_scroll);

    m_stack->addWidget(m_help);
    m_stack->addWidget(m_options_page);
    m_stack->setCurrentWidget(m_help);
}

SCADPropertiesDialog::~SCADPropertiesDialog() {
    // A running build finishes without its page: the model gets the geometry of its values.
    KeepSCADBuild(m_manager, std::move(m_rebuild_thread));
}

void SCADPropertiesDialog::setup(DesignObjectDialog* dialog,
                                 const ShowPropertiesSettings& settings) {
    Editor::setup(dialog, settings);
    updateValues();  // the page opens on the model's variables
}

TranslatedString SCADPropertiesDialog::customDialogTitle() const {
    return TR("SCAD Properties");
}

StringView SCADPropertiesDialog::customDialogIcon() const {
    return "Imports/scad";
}

EditorShowMode SCADPropertiesDialog::showMode() const {
    return static_cast<EditorShowMode>(1);
}

// A null target keeps the previous model.
void SCADPropertiesDialog::setTarget(const DynamicPointer<QTDesignObject>& target) {
    Editor::setTarget(target);
    if (target) {
        m_target_model = SCADModel(getModel());
    }
}

bool SCADPropertiesDialog::showsHelp() const {
    return m_stack->currentWidget() == m_help;
}

// An invalid target model is returned as it is, so callers must check valid().
SCADModel SCADPropertiesDialog::findRootSCADModel() const {
    return m_target_model.valid() ? m_target_model.rootModel() : m_target_model;
}

void SCADPropertiesDialog::updateValues() {
    if (!target()) {
        return;
    }
    // Read again on each update because the target's model may have changed.
    m_target_model = SCADModel(getModel());
    refreshOptions();
}

// Boxes are hidden at once and deleted by the event loop later; both lists are emptied so no
// pointer to a removed widget stays.
void SCADPropertiesDialog::clearOptionWidgets() {
    for (QWidget* box : m_group_boxes) {
        box->hide();
        box->deleteLater();
    }
    m_group_boxes.clear();
    m_option_widgets.clear();
}

// Code and stored options are copied out under the read lock; lexing and widget building run after
// it is released.
void SCADPropertiesDialog::refreshOptions() {
    if (!m_manager) {
        return;
    }
    String root_code;
    String target_code;
    GenericOptionGroup current;
    {
        RLock lock = m_manager->lookup().readLock();
        if (!m_target_model.valid()) {
            // Returning here leaves the block and releases the lock.
            return;
        }
        const SCADModel root = findRootSCADModel();
        root_code = root.scadCode();
        target_code = m_target_model.scadCode();
        current = root.getOptions();
    }
    if (root_code.empty()) {
        clearOptionWidgets();
        // Clearing the key makes the same code build its widgets again later.
        m_options_key = String();  // the same codes later build their widgets again
        m_stack->slideInWgt(m_help, kSlideAutomatic, false);
        return;
    }
    // Example: root "a=1;" and target "a=1;" give the key "a=1;|a=1;". Only a change of code
    // rebuilds the widgets; a change of stored values alone keeps them.
    String key = root_code + "|" + target_code;
    if (key.view() == m_options_key.view()) {
        return;
    }
    m_options_key = std::move(key);

    const Buffer<SCADToken> root_tokens = SCADLexer(root_code).tokenize();
    Buffer<GenericOptionGroup> groups = SCADCustomizer::extractGroupedOptions(root_tokens);

    // A sub-model shows the variables its code uses, also through the modules it calls.
    if (!target_code.empty() && target_code.view() != root_code.view()) {
        const HashSet<String> used = SCADNamesInUse(SCADLexer(target_code).tokenize(), root_tokens);
        for (GenericOptionGroup& group : groups) {
            const Buffer<String> names = group.optionNames();
            for (const String& name : names) {
                if (!SCADCustomizer::IsResolutionOption(name) && !used.contains(name)) {
                    group.removeOption(name);
                }
            }
        }
    }
    // The stored values.
    for (GenericOptionGroup& group : groups) {
        for (const String& name : group.optionNames()) {
            const GenericOption* stored = current.option(name);
            GenericOption* option = group.option(name);
            if (stored && option->value.view() != stored->value.view()) {
                option->value = stored->value;
                option->refreshListeners();
            }
        }
    }

    clearOptionWidgets();
    auto* column = static_cast<QVBoxLayout*>(m_options_column->layout());
    for (const GenericOptionGroup& group : groups) {
        // A group with nothing to show gets no box.
        if (!group.hasShownOption()) {
            continue;
        }
        auto* box = new QGroupBox(ToQString(TR(group.title())), m_options_column);
        auto* box_layout = new QVBoxLayout(box);
        box_layout->setContentsMargins(6, 6, 6, 6);
        box_layout->setSpacing(2);
        auto* options = new GenericOptionsGroup(group, false, box);
        box_layout->addWidget(options);
        connect(options, &GenericOptionsGroup::editingFinished, this,
                &SCADPropertiesDialog::rebuildWithOptions);
        column->insertWidget(column->count() - 1, box);  // before the stretch
        m_group_boxes.push_back(box);
        m_option_widgets.push_back(options);
    }
    // If no group produced a box, the help page is shown instead.
    m_stack->slideInWgt(m_option_widgets.empty() ? m_help : static_cast<QWidget*>(m_options_page),
                        kSlideAutomatic, false);
}

// The finished-result callback of a stopped build may still arrive; rebuildWithOptions raises the
// generation, so rebuildFinished drops it.
void SCADPropertiesDialog::stopRebuild() {
    if (m_rebuild_thread) {
        m_rebuild_thread->stopThread();  // ends openscad at once
        m_rebuild_thread.reset();
    }
}

void SCADPropertiesDialog::rebuildWithOptions() {
    // Requires a valid target and at least one group on show.
    if (!m_manager || !m_target_model.valid() || m_option_widgets.empty()) {
        return;
    }
    stopRebuild();
    m_progress->setPercent(std::nan(""));
    ResizeVisibleAnimation::run(m_progress, true, true, -1, 0);

    // When the same name appears in several groups, the first one found wins.
    GenericOptionGroup collected(TR("Generic SCAD Options").text(), "openscad_options");
    for (const GenericOptionsGroup* widget : m_option_widgets) {
        const GenericOptionGroup& group = widget->group();
        for (const String& name : group.optionNames()) {
            if (!collected.hasOption(name)) {
                collected.addOption(*group.option(name));
            }
        }
    }
    // Stored before the build starts: the scene holds the values (a save writes them, closing
    // asks about them) from the moment they are entered, not when their build ends.
    SCADModel root;
    {
        WLock lock = m_manager->lookup().writeLock();
        root = findRootSCADModel();
        // The values on show join the root's others (a sub-model shows only some).
        const GenericOptionGroup stored = root.getOptions();
        // Stored values not on show are kept, so variables filtered out for a sub-model are not
        // lost when it saves.
        for (const String& name : stored.optionNames()) {
            if (!collected.hasOption(name)) {
                collected.addOption(*stored.option(name));
            }
        }
        root.setOptions(collected);
    }
    // Each rebuild gets a new generation, captured by the worker.
    const u64 generation = ++m_generation;
    DesignObjectLookup* lookup = &m_manager->lookup();
    // page is a QPointer, which becomes null once this page is destroyed; it is what is passed to
    // PostToSCADPage, and root is copied into the lambda.
    m_rebuild_thread = std::make_unique<BasicThread>(
        "SCAD Rebuild", false, [this, page = QPointer<QObject>(this), root, lookup, generation] {
            // The build takes the lookup's locks itself: its write lock to apply the result.
            auto [log, messages] = LogCollector::Create();
            SCADBuildEnd end = SCADBuildEnd::e_failed;
            SCADModel(root).rebuild(log, lookup->lockPtr(), &end);
            // The first error; after a good build the first warning (a file not found).
            String notice;
            // The first pass takes the first entry at Error level or above; a build that did not
            // end as built stops there, otherwise, if no error was found, a second pass takes the
            // first warning. A failed build with only warnings shows nothing.
            for (const u8 level : {LogLevel::Error, LogLevel::Warning}) {
                for (const LogCollector::Entry& entry : messages->entries()) {
                    if (notice.empty() && entry.message.level >= level) {
                        notice = entry.message.message;
                    }
                }
                if (end != SCADBuildEnd::e_built) {
                    break;
                }
            }
            PostToSCADPage(page, [this, generation, end, notice] {
                rebuildFinished(generation, end, notice);
            });
        });
    m_rebuild_thread->start();
}

// A result whose generation is older than m_generation is ignored; for the current one the thread
// is joined before it is released.
void SCADPropertiesDialog::rebuildFinished(u64 generation, SCADBuildEnd end,
                                           const String& message) {
    if (generation != m_generation) {
        return;  // a later rebuild replaced this one
    }
    ResizeVisibleAnimation::run(m_progress, false, true, -1, 0);
    if (m_rebuild_thread) {
        m_rebuild_thread->join();
        m_rebuild_thread.reset();
    }
    // A build that newer values or code replaced says nothing: the newer one reports.
    const bool shown = end != SCADBuildEnd::e_superseded && !message.empty();
    m_error->setText(shown ? ToQString(StringView(message)) : QString());
    m_error->setVisible(shown);
    // The signal carries whether the build ended as built.
    emit rebuildFinishedSignal(end == SCADBuildEnd::e_built);
}

}  // namespace Kavro
