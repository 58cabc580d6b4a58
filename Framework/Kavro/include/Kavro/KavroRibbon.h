#pragma once

#include <QTabWidget>

#include "Kavro/KavroExport.h"
#include "Plintor/TranslatedString.h"
#include "Plintor/Types.h"

namespace Kavro {

class Button;
class RibbonGroup;

// Layout choices of the ribbon, sixteen 32-bit values.
struct KavroRibbonOptions {
    u32 tab_height = 0;  // 0: automatic
    u32 icon_size = 32;
    u32 small_icon_size = 20;
    u32 group_spacing = 6;
    u32 button_spacing = 2;
    u32 text_lines = 1;
    u32 collapsed = 0;  // only the tab bar
    u32 auto_collapse = 0;
    u32 show_tab_bar = 1;
    u32 animate = 1;
    u32 max_button_width = 96;
    u32 min_button_width = 48;
    u32 center_groups = 0;
    u32 show_separators = 1;
    u32 home_first = 0;         // the Home tab stays first
    u32 show_group_titles = 0;  // group titles under the buttons

    friend bool operator==(const KavroRibbonOptions&, const KavroRibbonOptions&) = default;
};

// The ribbon: tabs of button groups. The first tab is "Home" with the general group.
class KAVRO_EXPORT KavroRibbon : public QTabWidget {
    Q_OBJECT
public:
    explicit KavroRibbon(QWidget* parent = nullptr);
    ~KavroRibbon() override;

    // Adds a button to the Home tab's general group (`front`: before the others).
    void addButtonToGeneralHome(Button* button, bool front = false);
    RibbonGroup* generalHomeGroup() const { return m_general; }
    // The group of that title on that tab, made when missing.
    RibbonGroup* group(const TranslatedString& tab, const TranslatedString& title);
    void addGroup(const TranslatedString& tab, RibbonGroup* group);

    KavroRibbonOptions ribbonOptions() const { return m_options; }
    void setRibbonOptions(const KavroRibbonOptions& options);

signals:
    void ribbonOptionsChanged();

private:
    QWidget* tabPage(const TranslatedString& tab);
    void applyOptions();

    RibbonGroup* m_general = nullptr;
    KavroRibbonOptions m_options;
};

}  // namespace Kavro
