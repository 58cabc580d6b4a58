#pragma once

#include <QToolButton>
#include <functional>

#include "Panelkit/PanelkitExport.h"
#include "Plintor/String.h"
#include "Plintor/TranslatedString.h"

namespace Kavro {

// A tool button with a translated text, an icon name resolved by QTIconManager, and a function
// that runs on click.
class PANELKIT_EXPORT Button : public QToolButton {
    Q_OBJECT
public:
    enum ButtonState : u8 {
        e_text_beside_icon = 0,
        e_text_under_icon = 1,
        e_text_only = 2,
        e_icon_only = 3,
    };
    using Function = std::function<void(Button*)>;

    explicit Button(QWidget* parent = nullptr);
    Button(const TranslatedString& title, StringView icon_name, Function function,
           QWidget* parent = nullptr);

    void setup(const TranslatedString& title, StringView icon_name, Function function);
    void setTitle(const TranslatedString& title);
    void setFunction(Function function);
    void setIconName(StringView icon_name);
    const String& iconName() const { return m_icon_name; }
    void setButtonState(u8 state);
    u8 buttonState() const { return m_state; }
    void setFlat(bool flat);
    bool isFlat() const { return autoRaise(); }
    // A button with a fixed state keeps its button state where a container (a gallery, a
    // ribbon) would otherwise choose one for its layout.
    void requestFixedState(bool fixed) { m_fixed_state = fixed; }
    bool hasFixedState() const { return m_fixed_state; }

    using QToolButton::setToolTip;
    void setToolTip(const TranslatedString& tip);

private:
    void runFunction();

    Function m_function;
    String m_icon_name;
    u8 m_state = e_text_beside_icon;
    bool m_fixed_state = false;
};

}  // namespace Kavro
