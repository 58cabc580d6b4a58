#pragma once

#include <QWidget>
#include <vector>

#include "Kavro/Editor.h"
#include "Kavro/KavroExport.h"

class QTabWidget;
class QVBoxLayout;
class QLabel;

namespace Kavro {

class QTModelManager;

// The properties dialog of one scene object: its editors as tabs. Owns its editors.
class KAVRO_EXPORT DesignObjectDialog : public QWidget {
    Q_OBJECT
public:
    DesignObjectDialog(QTModelManager* manager, const DynamicPointer<QTDesignObject>& target,
                       QWidget* parent = nullptr);
    ~DesignObjectDialog() override;

    static constexpr unsigned int kAppend = 0xFFFFFFFFu;

    // Removes and deletes every editor.
    void clearTabDialogs();
    // Adds (and takes) an editor at `index`; kAppend (or any index past the end) appends. An
    // editor without a target gets the dialog's.
    void addEditor(Editor* editor, unsigned int index = kAppend);
    std::vector<Editor*> editors() const;
    u32 editorCount() const;

    const DynamicPointer<QTDesignObject>& target() const { return m_target; }
    QTModelManager* manager() const { return m_manager; }
    // Refreshes every editor from the target.
    void updateValues();

private:
    void updateTitle();

    QTModelManager* m_manager;
    DynamicPointer<QTDesignObject> m_target;
    QTabWidget* m_tabs = nullptr;
    QLabel* m_title = nullptr;
    std::vector<QPointer<Editor>> m_editors;
};

}  // namespace Kavro
