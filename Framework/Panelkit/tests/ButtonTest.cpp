/*
 * Tests the button widgets. For Button it covers setup, a function replacing itself, the
 * state-to-style mapping and committing typed text on a click. It checks that Toggle calls its
 * function after the checked state changes. For RibbonGroup it covers button order, parenting and
 * removal.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

#include "Panelkit/Button.h"
#include "Panelkit/QCustomLineEdit.h"
#include "Panelkit/RibbonGroup.h"
#include "Panelkit/Toggle.h"
#include "Plintor/StringStream.h"

namespace Kavro {
namespace {

TEST(ButtonTest, SetupGivesTextIconAndFunction) {
    Button button;
    Button* seen = nullptr;
    int clicks = 0;
    // The function receives the clicked button, which seen records.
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
    // A null function makes later clicks do nothing.
    button.setFunction(nullptr);
    button.click();
    EXPECT_EQ(clicks, 1);
}

TEST(ButtonTest, AFunctionMayReplaceItself) {
    Button button;
    int first = 0;
    int second = 0;
    // Replacing the function from inside itself must not cut the running call short. The second
    // click reaches the new function, so each counter ends at 1.
    button.setFunction([&](Button* b) {
        ++first;
        b->setFunction([&](Button*) { ++second; });
    });
    button.click();
    button.click();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

// A click takes what the fields show before the function runs, also where the field's window is
// not the application's active one (a desktop that gives focus by pointer types into it all the
// same, and a click into another field there takes no focus from it), in the button's window or
// in another; text a field refuses is taken back first.
TEST(ButtonTest, AClickCommitsTheTextTypedInAWindow) {
    QWidget window;
    QWidget other;
    String seen;
    QCustomLineEdit* field = nullptr;
    // The function reads field through a reference capture, so it sees whichever field the current
    // case created.
    auto* button = new Button(TR("Apply"), "", [&](Button*) { seen = field->getValue(); });
    auto* next = new QCustomLineEdit;
    (new QVBoxLayout(&window))->addWidget(button);
    window.layout()->addWidget(next);
    new QVBoxLayout(&other);
    window.show();
    other.show();
    const struct {
        QWidget* window;
        const char* typed;
        bool then_next;  // then clicked into the next field
        const char* taken;
    } cases[] = {{&window, "12.5", false, "12.5"},
                 {&window, "1x", false, "10"},
                 {&window, "3", true, "3"},
                 {&other, "7", false, "7"}};
    for (const auto& c : cases) {
        // Removes the previous case's field; on the first pass field is null and the delete does
        // nothing.
        delete field;
        field = new QCustomLineEdit(c.window);
        field->customValidator()->setRegex(StringStream<double>::getValidRegex());
        field->setValueKind(QCustomLineEdit::ValueKind::e_decimal);
        field->setValue("10");
        c.window->layout()->addWidget(field);
        field->show();
        // Clicked into, then typed into after its window stopped being the active one.
        QApplication::setActiveWindow(c.window);
        QTest::mouseClick(field, Qt::LeftButton);
        // Clearing the active window leaves the field without application focus, as the assertion
        // below requires.
        QApplication::setActiveWindow(nullptr);
        // Ctrl+A selects the preset 10, so the typed text replaces it.
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, c.typed);
        if (c.then_next) {
            QTest::mouseClick(next, Qt::LeftButton);
            // Focus in the button's window moves to next, so the field is unfocused before the
            // click.
            ASSERT_EQ(window.focusWidget(), next);
        }
        ASSERT_NE(QApplication::focusWidget(), field);
        ASSERT_EQ(field->text(), c.typed);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(seen, c.taken) << c.typed;
        // The field's text is rewritten to the value that was taken.
        EXPECT_EQ(field->text(), c.taken) << c.typed;
    }
}

TEST(ButtonTest, ButtonStatesChooseTheToolButtonStyle) {
    struct Case {
        u8 state;
        Qt::ToolButtonStyle style;
        u8 kept;
    };
    // States 0 to 3 map to the four tool-button styles; the out-of-range 9 falls back to state 0
    // with text beside the icon.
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
    // setFlat shows up as autoRaise, and the rich-text tool tip is kept exactly as given.
    button.setFlat(true);
    EXPECT_TRUE(button.autoRaise());
    button.setToolTip(TR("<b>Tip</b>"));
    EXPECT_EQ(button.toolTip(), "<b>Tip</b>");
}

TEST(ButtonTest, ToggleRunsItsFunctionAfterTheStateChanged) {
    Toggle toggle;
    std::vector<bool> states;
    // An empty text and an empty icon name are both accepted.
    toggle.setup(TranslatedString(), "", [&](Button* b) { states.push_back(b->isChecked()); });
    EXPECT_TRUE(toggle.isCheckable());
    toggle.click();
    toggle.click();
    // Each state is read after the click flipped it: true, then false.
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
    // front puts New ahead of Open and Save, and the null button is ignored.
    group.addButton(first, true);
    group.addButton(nullptr);
    const std::vector<Button*> buttons = group.buttons();
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_EQ(buttons[0], first);
    EXPECT_EQ(buttons[1], open);
    EXPECT_EQ(buttons[2], save);
    // Adding to the row's layout makes the group the button's parent.
    EXPECT_EQ(open->parentWidget(), &group);
    group.removeButton(save);
    EXPECT_EQ(group.buttons().size(), 2u);
    // After removeButton the button has no parent, so the test deletes it.
    delete save;
}

}  // namespace
}  // namespace Kavro
