#pragma once

#include <QWidget>
#include <vector>

#include "Panelkit/PanelkitExport.h"
#include "Plintor/GenericOption.h"

class QLabel;

namespace Kavro {

// Edit widgets for the options of a group, one row each: a slider, a number field, a dropdown,
// a check box, a text field or a list of numbers, by the option's kind. editingFinished is sent
// when a value really changed: on slider release, Return or leaving a field, a choice, a toggle.
// Numbers are read strictly: "1e400", "nan" or "1,5" are refused and the field shows the value
// it had. Options that are not shown get no row.
class PANELKIT_EXPORT GenericOptionsGroup : public QWidget {
    Q_OBJECT
public:
    GenericOptionsGroup(const GenericOptionGroup& group, bool compact, QWidget* parent = nullptr);
    ~GenericOptionsGroup() override;

    // The options with their current values.
    const GenericOptionGroup& group() const { return m_group; }
    // The widget editing an option (null when it has none).
    QWidget* editorFor(StringView name) const;

    // A finite number in the whole text (digits, sign, point, exponent; nothing else).
    static bool ParseNumber(StringView text, double& out);

signals:
    void editingFinished();

private:
    struct Row {
        String name;
        QWidget* editor = nullptr;
        QLabel* shown_value = nullptr;
    };
    // Stores a new value; true (and the listeners told) when it differs.
    bool store(StringView name, StringView value);
    void finish(StringView name, StringView value);

    GenericOptionGroup m_group;
    std::vector<Row> m_rows;
};

}  // namespace Kavro
