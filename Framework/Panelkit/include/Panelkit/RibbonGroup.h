#pragma once

#include <QWidget>
#include <vector>

#include "Panelkit/PanelkitExport.h"
#include "Plintor/TranslatedString.h"

class QHBoxLayout;
class QLabel;

namespace Kavro {

class Button;

// A titled group of ribbon buttons: buttons in a row, the group's window title below them.
class PANELKIT_EXPORT RibbonGroup : public QWidget {
    Q_OBJECT
public:
    explicit RibbonGroup(QWidget* parent = nullptr);
    ~RibbonGroup() override;

    void setTitle(const TranslatedString& title);
    // Places the button in the group (which becomes its Qt parent); `front` puts it first.
    void addButton(Button* button, bool front = false);
    void removeButton(Button* button);
    std::vector<Button*> buttons() const;
    void setTitleVisible(bool visible);

protected:
    void changeEvent(QEvent* event) override;

private:
    QHBoxLayout* m_row = nullptr;
    QLabel* m_title = nullptr;
};

}  // namespace Kavro
