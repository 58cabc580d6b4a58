#pragma once

#include <QPointer>
#include <QScrollArea>
#include <vector>

#include "Panelkit/Button.h"
#include "Panelkit/PanelkitExport.h"

class QGridLayout;

namespace Kavro {

// A scrolling grid of buttons of one cell size, as many columns as the width allows. Hidden
// buttons take no cell. Buttons without a fixed state are shown with the text under the icon.
class PANELKIT_EXPORT ButtonGallery : public QScrollArea {
    Q_OBJECT
public:
    explicit ButtonGallery(QWidget* parent = nullptr);
    ~ButtonGallery() override;

    // Deletes every button.
    void clear();
    // Takes the button (it becomes a child of the gallery); null is ignored.
    void addButton(Button* button);
    std::vector<Button*> buttons() const;
    // Orders the buttons by their text, ignoring letter case.
    void sortButtons();
    // Places the visible buttons again (after buttons were shown, hidden or added).
    void updateGalleryLayout();
    void ensureButtonVisible(Button* button);

    QSize cellSize() const;
    int columnCount() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_content;
    QGridLayout* m_grid;
    std::vector<QPointer<Button>> m_buttons;
    int m_columns = 0;
};

}  // namespace Kavro
