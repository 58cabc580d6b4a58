#pragma once

#include <vector>

#include "Kavro/Editor.h"

class QLabel;
class QBoxLayout;

namespace Kavro {

class PositionFields;

// An editor made of the target's position fields (X, Y, Z, each edit one undoable move) and
// station tool widgets (small editors stacked in a row or a column) that all work on the same
// target.
class KAVRO_EXPORT StationEditor : public Editor {
    Q_OBJECT
public:
    explicit StationEditor(const DynamicPointer<QTDesignObject>& target, QWidget* parent = nullptr);
    ~StationEditor() override;

    // Takes the tool widget and gives it the editor's target.
    void addStationToolWidget(Editor* tool);
    std::vector<Editor*> stationToolWidgets() const;
    void setShowName(bool show);
    bool showName() const { return m_show_name; }

    void updateValues() override;
    void setTarget(const DynamicPointer<QTDesignObject>& target) override;
    TranslatedString customDialogTitle() const override;

private:
    QLabel* m_name = nullptr;
    PositionFields* m_position = nullptr;
    QBoxLayout* m_tools = nullptr;
    std::vector<QPointer<Editor>> m_tool_widgets;
    bool m_show_name = true;
};

}  // namespace Kavro
