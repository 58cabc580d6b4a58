#include <gtest/gtest.h>

#include "Panelkit/Button.h"
#include "Panelkit/RibbonGroup.h"
#include "Panelkit/Toggle.h"

namespace Kavro {
namespace {

TEST(ButtonTest, SetupGivesTextIconAndFunction) {
    Button button;
    Button* seen = nullptr;
    int clicks = 0;
    button.setup(TR("3D Print"), "3d_printer", [&](Button* b) {
        seen = b;
        ++clicks;
    });
    EXPECT_EQ(button.text(), "3D Print");
    EXPECT_EQ(button.iconName(), "3d_printer");
    EXPECT_FALSE(button.icon().isNull()) << "unknown names get a placeholder";
    button.click();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(seen, &button);
    button.setFunction(nullptr);
    button.click();
    EXPECT_EQ(clicks, 1);
}

TEST(ButtonTest, AFunctionMayReplaceItself) {
    Button button;
    int first = 0;
    int second = 0;
    button.setFunction([&](Button* b) {
        ++first;
        b->setFunction([&](Button*) { ++second; });
    });
    button.click();
    button.click();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

TEST(ButtonTest, ButtonStatesChooseTheToolButtonStyle) {
    struct Case {
        u8 state;
        Qt::ToolButtonStyle style;
        u8 kept;
    };
    const Case cases[] = {{0, Qt::ToolButtonTextBesideIcon, 0},
                          {1, Qt::ToolButtonTextUnderIcon, 1},
                          {2, Qt::ToolButtonTextOnly, 2},
                          {3, Qt::ToolButtonIconOnly, 3},
                          {9, Qt::ToolButtonTextBesideIcon, 0}};
    Button button;
    for (const Case& c : cases) {
        button.setButtonState(c.state);
        EXPECT_EQ(button.toolButtonStyle(), c.style) << int(c.state);
        EXPECT_EQ(button.buttonState(), c.kept);
    }
    button.setFlat(true);
    EXPECT_TRUE(button.autoRaise());
    button.setToolTip(TR("<b>Tip</b>"));
    EXPECT_EQ(button.toolTip(), "<b>Tip</b>");
}

TEST(ButtonTest, ToggleRunsItsFunctionAfterTheStateChanged) {
    Toggle toggle;
    std::vector<bool> states;
    toggle.setup(TranslatedString(), "", [&](Button* b) { states.push_back(b->isChecked()); });
    EXPECT_TRUE(toggle.isCheckable());
    toggle.click();
    toggle.click();
    EXPECT_EQ(states, (std::vector<bool>{true, false}));
    toggle.setChecked(true);
    EXPECT_EQ(states.size(), 2u) << "code changes do not run the function";
}

TEST(RibbonGroupTest, PlacesButtonsAndShowsItsTitle) {
    RibbonGroup group;
    group.setTitle(TR("Home"));
    EXPECT_EQ(group.windowTitle(), "Home");
    auto* open = new Button(TR("Open"), "open", nullptr);
    auto* save = new Button(TR("Save"), "save", nullptr);
    auto* first = new Button(TR("New"), "new", nullptr);
    group.addButton(open);
    group.addButton(save);
    group.addButton(first, true);
    group.addButton(nullptr);
    const std::vector<Button*> buttons = group.buttons();
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_EQ(buttons[0], first);
    EXPECT_EQ(buttons[1], open);
    EXPECT_EQ(buttons[2], save);
    EXPECT_EQ(open->parentWidget(), &group);
    group.removeButton(save);
    EXPECT_EQ(group.buttons().size(), 2u);
    delete save;
}

}  // namespace
}  // namespace Kavro
