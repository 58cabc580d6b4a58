/*
 * Combines the target's name label, its position fields and a stack of tool editors into one
 * editor. setTarget hands the same target to the position fields and to each tool, and
 * updateValues refreshes them all in that order. Tools added later receive the current target when
 * they are added.
 */
#include "Kavro/StationEditor.h"

#include <QBoxLayout>
#include <QLabel>

#include "Kavro/InterfaceOrientationController.h"
#include "Kavro/QTModelManager.h"
#include "Panelkit/QtString.h"
#include "PositionFields.h"

namespace Kavro {

StationEditor::StationEditor(const DynamicPointer<QTDesignObject>& target, QWidget* parent)
    : Editor(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    m_name = new QLabel(this);
    layout->addWidget(m_name);
    m_position = new PositionFields(this);
    layout->addWidget(m_position);
    m_tools = new QBoxLayout(QBoxLayout::TopToBottom);
    layout->addLayout(m_tools);
    layout->addStretch(1);
    // The controller manages the direction of the tool stack, switching it between left-to-right
    // and top-to-bottom.
    orientationController()->run(m_tools, QBoxLayout::LeftToRight, QBoxLayout::TopToBottom);
    setTarget(target);
}

StationEditor::~StationEditor() = default;

void StationEditor::addStationToolWidget(Editor* tool) {
    if (!tool) {
        return;
    }
    m_tools->addWidget(tool);
    m_tool_widgets.emplace_back(tool);
    // A late-added tool picks up the current target at once, so it does not wait for the next
    // setTarget.
    tool->setTarget(target());
}

// Entries that test false are left out, so callers only ever see live tools.
std::vector<Editor*> StationEditor::stationToolWidgets() const {
    std::vector<Editor*> out;
    for (const auto& tool : m_tool_widgets) {
        if (tool) {
            out.push_back(tool);
        }
    }
    return out;
}

void StationEditor::setShowName(bool show) {
    m_show_name = show;
    m_name->setVisible(show);
}

void StationEditor::setTarget(const DynamicPointer<QTDesignObject>& target) {
    Editor::setTarget(target);
    m_position->setTarget(target);
    for (Editor* tool : stationToolWidgets()) {
        tool->setTarget(target);
    }
    // Refreshing here makes the name, the position and every tool show the new target right away.
    updateValues();
}

TranslatedString StationEditor::customDialogTitle() const {
    return TranslatedString(UUID(), StringView(windowTitle().toUtf8().constData()));
}

void StationEditor::updateValues() {
    QString name;
    if (target() && target()->manager()) {
        // The name is read under the lookup's read lock; with no target, manager or valid model,
        // the label is cleared.
        auto lock = target()->manager()->lookup().readLock();
        const Model model = getModel();
        if (model.valid()) {
            name = ToQString(model.name());
        }
    }
    m_name->setText(name);
    m_position->updateValues();
    for (Editor* tool : stationToolWidgets()) {
        tool->updateValues();
    }
}

}  // namespace Kavro
