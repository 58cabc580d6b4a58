/*
 * Base widget for a property page. Most hooks are empty defaults: no printable widgets, not busy,
 * shown as a tab, and finishing allowed. Subclasses override what they need. Orientation goes
 * through an InterfaceOrientationController and falls back to the shared default when none is set.
 * setHorizontal on an editor without its own controller therefore changes the shared default for
 * every such editor.
 */
#include "Kavro/Editor.h"

#include "Kavro/InterfaceOrientationController.h"

namespace Kavro {

Editor::Editor(QWidget* parent) : QWidget(parent) {}

Editor::~Editor() = default;

void Editor::updateValues() {}

TranslatedString Editor::customDialogTitle() const {
    // Defaults to the window title, which is also what DesignObjectDialog falls back to.
    return TranslatedString::DirectString(windowTitle().toUtf8().constData());
}

StringView Editor::customDialogIcon() const {
    return {};
}

InterfaceOrientationController* Editor::orientationController() const {
    // With no controller of its own, the editor reads and writes the process-wide default.
    return m_orientation ? m_orientation.data() : InterfaceOrientationController::Default();
}

void Editor::setOrientationController(InterfaceOrientationController* controller) {
    m_orientation = controller;
}

Buffer<QWidget*> Editor::printableWidgets() {
    return {};
}

Buffer<QWidget*> Editor::printableWidgetOptions() {
    return {};
}

Buffer<QWidget*> Editor::bottomOptions() {
    return {};
}

void Editor::setReadOnly(bool read_only) {
    m_read_only = read_only;
}

void Editor::moveTargetWithMouse() {}

void Editor::setTarget(const DynamicPointer<QTDesignObject>& target) {
    m_target = target;
}

void Editor::setHorizontal(bool horizontal) {
    // Changes the controller's state, not just this editor's, so every widget bound to that
    // controller follows.
    orientationController()->setHorizontal(horizontal);
}

bool Editor::isHorizontal() const {
    return orientationController()->isHorizontal();
}

void Editor::requestScrollEnabled(bool enabled) {
    emit scrollEnabledRequested(enabled);
}

void Editor::setup(DesignObjectDialog*, const ShowPropertiesSettings&) {}

bool Editor::isBusy() const {
    return false;
}

bool Editor::disableExport() const {
    return false;
}

EditorShowMode Editor::showMode() const {
    return EditorShowMode::e_tab;
}

bool Editor::allowFinish() const {
    return true;
}

Model Editor::getModel() const {
    // With no target it yields an invalid Model. EditedModelBounds and the image preview both call
    // this under the lookup's read lock.
    return m_target ? m_target->model() : Model();
}

}  // namespace Kavro
