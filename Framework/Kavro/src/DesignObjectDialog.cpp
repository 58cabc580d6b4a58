/*
 * A properties widget for one design object: a bold title label above a tab widget holding one
 * Editor per tab. updateTitle reads the target model's name, or its type name if the name is
 * empty, under the lookup's read lock. addEditor inserts an editor as a tab, gives it the dialog's
 * target if it has none, and then calls its setup. updateValues refreshes the title and then each
 * editor. editors() is read from the tabs themselves, while m_editors tracks them in the same
 * positions.
 */
#include "Kavro/DesignObjectDialog.h"

#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

#include "Kavro/QTModelManager.h"
#include "Panelkit/QTIconManager.h"
#include "Panelkit/QtString.h"

namespace Kavro {

DesignObjectDialog::DesignObjectDialog(QTModelManager* manager,
                                       const DynamicPointer<QTDesignObject>& target,
                                       QWidget* parent)
    : QWidget(parent), m_manager(manager), m_target(target) {
    setObjectName("design_object_dialog");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    m_title = new QLabel(this);
    QFont font = m_title->font();
    font.setBold(true);
    m_title->setFont(font);
    layout->addWidget(m_title);
    m_tabs = new QTabWidget(this);
    layout->addWidget(m_tabs, 1);
    updateTitle();
}

DesignObjectDialog::~DesignObjectDialog() = default;

void DesignObjectDialog::updateTitle() {
    QString name;
    if (m_target && m_manager) {
        auto lock = m_manager->lookup().readLock();
        const Model model = m_target->model();
        if (model.valid()) {
            name = ToQString(model.name());
            if (name.isEmpty()) {
                name = ToQString(StringView(model.typeName()));
            }
        }
    }
    m_title->setText(name);
    // With no target, no manager or no valid model, the label is blank and the window title falls
    // back to "Properties".
    setWindowTitle(name.isEmpty() ? tr("Properties") : name);
}

void DesignObjectDialog::clearTabDialogs() {
    // Takes each page out of the tab widget and then deletes it, so the editors are destroyed and
    // not just detached.
    while (m_tabs->count() > 0) {
        QWidget* page = m_tabs->widget(0);
        m_tabs->removeTab(0);
        delete page;
    }
    m_editors.clear();
}

void DesignObjectDialog::addEditor(Editor* editor, unsigned int index) {
    if (!editor) {
        return;
    }
    // Clamps the index so that any value at or past the count appends. For example, with 2 tabs,
    // index 7 gives position 2.
    const int position = index >= static_cast<unsigned int>(m_tabs->count())
                             ? m_tabs->count()
                             : static_cast<int>(index);
    // The title falls back from the editor's custom title to its window title, and then to
    // "Properties".
    QString title = ToQString(editor->customDialogTitle());
    if (title.isEmpty()) {
        title = editor->windowTitle();
    }
    if (title.isEmpty()) {
        title = tr("Properties");
    }
    const StringView icon = editor->customDialogIcon();
    if (icon.size() > 0) {
        m_tabs->insertTab(position, editor, QTIconManager::GetIconResourceBlocking(icon), title);
    } else {
        m_tabs->insertTab(position, editor, title);
    }
    // Inserted at the same position as its tab, so m_editors keeps the tab order.
    m_editors.insert(m_editors.begin() + position, QPointer<Editor>(editor));
    // Only fills a missing target, so an editor that already has one, as ImageModelLogic's does,
    // keeps it.
    if (!editor->target() && m_target) {
        editor->setTarget(m_target);
    }
    // setup runs last, once the editor is in a tab and has its target. The settings carry the
    // dialog target's id, or a default UUID when there is no target.
    editor->setup(this, ShowPropertiesSettings(m_target ? m_target->id() : UUID(),
                                               DesignDialogStyle::e_default, PopupInfo()));
}

std::vector<Editor*> DesignObjectDialog::editors() const {
    std::vector<Editor*> out;
    for (int i = 0; i < m_tabs->count(); ++i) {
        // qobject_cast skips any page that is not an Editor.
        if (auto* editor = qobject_cast<Editor*>(m_tabs->widget(i))) {
            out.push_back(editor);
        }
    }
    return out;
}

u32 DesignObjectDialog::editorCount() const {
    // Builds the whole list only to count it.
    return static_cast<u32>(editors().size());
}

void DesignObjectDialog::updateValues() {
    updateTitle();
    for (Editor* editor : editors()) {
        editor->updateValues();
    }
}

}  // namespace Kavro
