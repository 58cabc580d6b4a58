/*
 * Checks the Panelkit widgets through their public behaviour. QCustomComboBox pairs keys with
 * shown texts and keeps unknown keys as free text. The tab widget signals only changes made by the
 * user. The scroll area and table fit their content, ButtonGallery sorts and lays out buttons, and
 * ResizeVisibleAnimation settles on its last request. Each test drives a widget the way code and
 * the user would (setters, clicks, key presses), then asserts on signal counts, geometry or state.
 * processEvents or qWait is used where the result only appears after the event loop runs.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>

#include "Panelkit/ButtonGallery.h"
#include "Panelkit/QCustomComboBox.h"
#include "Panelkit/QCustomLabel.h"
#include "Panelkit/QCustomScrollArea.h"
#include "Panelkit/QCustomTabWidget.h"
#include "Panelkit/QCustomTableWidget.h"
#include "Panelkit/ResizeVisibleAnimation.h"
#include "Panelkit/WidgetOptions.h"

namespace Kavro {
namespace {

// Order matters: setup pairs the i-th key with the i-th text from Texts, so the two lists must
// line up.
Buffer<String> Keys(std::initializer_list<const char*> keys) {
    Buffer<String> out;
    for (const char* key : keys) {
        out.push_back(String(key));
    }
    return out;
}

// Each literal goes through TR. The test expects currentText to be the entry at the same index as
// the key, e.g. index 2 gives "Brim".
Buffer<TranslatedString> Texts(std::initializer_list<const char*> texts) {
    Buffer<TranslatedString> out;
    for (const char* text : texts) {
        out.push_back(TR(text));
    }
    return out;
}

TEST(QCustomComboBoxTest, KeysFreeTextAndUserChoices) {
    QCustomComboBox combo;
    // The value is set before any items exist. The test expects it to be kept and selected once
    // setup adds "e_brim" as the third key, index 2.
    combo.setValue("e_brim");
    combo.setup(TR("Adhesion Type"), Keys({"e_none", "e_skirt", "e_brim"}),
                Texts({"None", "Skirt", "Brim"}));
    EXPECT_FALSE(combo.isEditable());
    EXPECT_EQ(combo.title(), "Adhesion Type");
    EXPECT_EQ(combo.currentIndex(), 2) << "the kept value is shown again after setup";
    EXPECT_EQ(combo.currentText(), "Brim");
    EXPECT_EQ(combo.value(), "e_brim");

    // The spy is made after the first setup, so only later signals are counted.
    QSignalSpy edited(&combo, &QCustomComboBox::edited);
    combo.setValue("e_skirt");
    // The new, shorter list still holds "e_skirt", so re-running setup with a kept value must stay
    // silent.
    combo.setup(TR("Adhesion Type"), Keys({"e_none", "e_skirt"}), Texts({"None", "Skirt"}));
    EXPECT_EQ(edited.count(), 0) << "code changes are no edits";

    // A key no item has: no current item, kept, shown and read back as it stands.
    combo.setValue("9");
    // "9" matches no key, so there is no current index and no key, while value() and the
    // placeholder keep the raw text.
    EXPECT_EQ(combo.currentIndex(), -1);
    EXPECT_TRUE(combo.isFreeText());
    EXPECT_EQ(combo.value(), "9");
    EXPECT_EQ(combo.currentKey(), "");
    EXPECT_EQ(combo.placeholderText(), "9");
    // A refresh must not replace free text with an item's key.
    combo.refreshWidget();
    EXPECT_EQ(combo.value(), "9");

    // A choice by keys on the focused combo is an edit.
    combo.setValue("e_none");
    // The combo must be shown and focused for the key press to reach it. Down moves from "e_none"
    // (index 0) to index 1, the one user edit expected.
    combo.show();
    combo.setFocus();
    QTest::keyClick(&combo, Qt::Key_Down);
    EXPECT_EQ(edited.count(), 1);
    EXPECT_EQ(combo.value(), "e_skirt");
    EXPECT_EQ(combo.indexOfKey("e_skirt"), 1);
    // An index past the items is expected to give an empty key.
    EXPECT_EQ(combo.keyAt(7), "");
}

TEST(QCustomTabWidgetTest, SignalsOnlyTheUsersChanges) {
    QCustomTabWidget tabs;
    for (const char* name : {"Quality", "Strength", "Speed"}) {
        tabs.addTab(new QWidget, name);
    }
    tabs.resize(400, 300);
    tabs.show();
    // The spy starts after the tabs are added, and the next three calls are code-driven, so they
    // must not count.
    QSignalSpy user(&tabs, &QCustomTabWidget::userChangedCurrentTabSignal);
    tabs.setCurrentIndex(1);
    tabs.removeTab(0);
    tabs.insertTab(0, new QWidget, "Quality");
    EXPECT_EQ(user.count(), 0) << "changes made by code";

    QTabBar* bar = tabs.findChild<QTabBar*>();
    ASSERT_NE(bar, nullptr);
    // After removing and re-inserting "Quality" the order is Quality, Strength, Speed, so a click
    // on the centre of tab 2 selects Speed.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(2).center());
    ASSERT_EQ(user.count(), 1);
    EXPECT_EQ(user.takeFirst().at(0).toInt(), 2);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(2).center());
    EXPECT_EQ(user.count(), 0) << "clicking the current tab changes nothing";

    bar->setFocus();
    // Left from tab 2 gives 1. Ctrl+Tab sent to the tab widget then moves forward to 2.
    QTest::keyClick(bar, Qt::Key_Left);
    ASSERT_EQ(user.count(), 1);
    EXPECT_EQ(user.takeFirst().at(0).toInt(), 1);
    QTest::keyClick(&tabs, Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_EQ(user.count(), 1);
    EXPECT_EQ(user.takeFirst().at(0).toInt(), 2);
}

// The content is 900 wide but is expected to shrink to the viewport width, with the horizontal
// scroll bar forced off while matching is on.
TEST(QCustomScrollAreaTest, ContentFollowsTheViewportWidth) {
    QCustomScrollArea area;
    area.setWidgetResizable(true);
    auto* content = new QWidget;
    content->resize(900, 200);
    auto* wide = new QLabel("A long caption that would need a horizontal scroll bar", content);
    wide->move(0, 0);
    area.setWidget(content);
    area.setMatchViewportWidth(true);
    area.resize(200, 150);
    area.show();
    // Lets the pending resize and layout events run before the widths are compared.
    QApplication::processEvents();
    EXPECT_EQ(content->width(), area.viewport()->width());
    EXPECT_EQ(area.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    area.resize(260, 150);
    QApplication::processEvents();
    EXPECT_EQ(content->width(), area.viewport()->width());
    area.setMatchViewportWidth(false);
    // Turning matching off is expected to lift the width cap it set.
    EXPECT_EQ(content->maximumWidth(), QWIDGETSIZE_MAX);
}

// Rows of unequal heights all show without scrolling, and at its minimum width a stretched
// column still shows its widest text and icon whole.
TEST(QCustomTableWidgetTest, FitsItsRowsAndColumns) {
    // With scroll bars off, a row that does not fit is cut off rather than reachable. With
    // ElideNone the width check measures the column, not shortened text.
    QCustomTableWidget table;
    table.setColumnCount(2);
    table.setRowCount(3);
    table.setHorizontalHeaderLabels({"Feature", "Time"});
    table.verticalHeader()->hide();
    table.horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table.setTextElideMode(Qt::ElideNone);
    QPixmap swatch(14, 14);
    swatch.fill(Qt::red);
    const QString names[] = {"Outer Wall", "Inner Wall", "Support Interface Roof"};
    for (int row = 0; row < 3; ++row) {
        table.setItem(row, 0, new QTableWidgetItem(QIcon(swatch), names[row]));
        table.setItem(row, 1, new QTableWidgetItem("1h 2m"));
    }
    // Row 1 gets two lines so that, after resizeRowsToContents, it is taller than row 0.
    table.setItem(1, 1, new QTableWidgetItem("two\nlines"));
    table.resizeRowsToContents();
    table.resizeColumnToContents(1);
    table.fixHeightToContents();
    table.fixMinimumWidthToContents();
    // At minimum width the stretched column 0 has the least room, the case the width check needs.
    table.resize(table.minimumWidth(), table.height());
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    EXPECT_GT(table.rowHeight(1), table.rowHeight(0));

    for (int row = 0; row < 3; ++row) {
        const QRect cell = table.visualItemRect(table.item(row, 0));
        // The viewport's last pixel row is height - 1, so each row's bottom must not pass it.
        EXPECT_LE(cell.bottom(), table.viewport()->height() - 1) << "row " << row << " shows";
        // The +14 is the swatch icon's width. Cell padding is not added, so this is a lower bound.
        EXPECT_GE(cell.width(), table.fontMetrics().horizontalAdvance(names[row]) + 14)
            << names[row].toStdString();
    }
    QCustomLabel label;
    label.setText(TR("Print Time"));
    EXPECT_EQ(label.text(), "Print Time");
}

TEST(ButtonGalleryTest, SortsPlacesAndKeepsFixedStates) {
    ButtonGallery gallery;
    gallery.resize(400, 300);
    // A QPointer turns null when its button is deleted, which is what the clear check relies on.
    QPointer<Button> deleted;
    // The titles are added out of order and in mixed case. The expected result is a
    // case-insensitive sort: Anet, bambu X1, Ender-3, voron 2.4.
    for (const char* title : {"voron 2.4", "Ender-3", "bambu X1", "Anet"}) {
        auto* button = new Button(TranslatedString::DirectString(title), "3d_printer", nullptr);
        if (StringView(title) == "Anet") {
            button->hide();
            deleted = button;
        }
        if (StringView(title) == "Ender-3") {
            // Ender-3 requests a fixed text-only state. The other buttons are expected to end in
            // e_text_under_icon after layout.
            button->requestFixedState(true);
            button->setButtonState(Button::e_text_only);
        }
        gallery.addButton(button);
    }
    // A null button is expected to be ignored, since buttons() still holds exactly four
    // afterwards.
    gallery.addButton(nullptr);
    gallery.sortButtons();
    gallery.show();
    gallery.updateGalleryLayout();
    std::vector<QString> order;
    for (Button* button : gallery.buttons()) {
        order.push_back(button->text());
    }
    EXPECT_EQ(order, (std::vector<QString>{"Anet", "bambu X1", "Ender-3", "voron 2.4"}));
    EXPECT_EQ(gallery.buttons()[2]->buttonState(), Button::e_text_only) << "fixed state kept";
    EXPECT_EQ(gallery.buttons()[1]->buttonState(), Button::e_text_under_icon);
    EXPECT_TRUE(gallery.buttons()[0]->isHidden()) << "hidden buttons stay hidden";
    // The visible buttons lie side by side in rows inside the viewport, none over another.
    QApplication::processEvents();
    const int room = gallery.viewport()->width();
    std::vector<QRect> cells;
    // Starts at 1 to skip Anet, which sorts first and is hidden.
    for (int i = 1; i < 4; ++i) {
        const Button* button = gallery.buttons()[size_t(i)];
        // Maps each button into viewport coordinates, so its rectangle is compared in the same
        // frame as `room`.
        cells.emplace_back(button->mapTo(gallery.viewport(), QPoint(0, 0)), button->size());
        EXPECT_TRUE(button->isVisible()) << i;
        EXPECT_LE(cells.back().right(), room - 1) << i;
        EXPECT_GE(cells.back().left(), 0) << i;
    }
    for (size_t a = 0; a < cells.size(); ++a) {
        for (size_t b = a + 1; b < cells.size(); ++b) {
            EXPECT_FALSE(cells[a].intersects(cells[b])) << a << " and " << b;
        }
    }
    // Side-by-side placement is only asserted when two buttons fit the viewport width; otherwise
    // each may sit on its own row.
    if (2 * cells[0].width() <= room) {
        EXPECT_EQ(cells[1].top(), cells[0].top()) << "two fit on a row";
        EXPECT_GT(cells[1].left(), cells[0].right());
    }
    gallery.ensureButtonVisible(gallery.buttons()[3]);
    // clear is expected to empty the list and delete every button, the hidden one included.
    gallery.clear();
    EXPECT_TRUE(gallery.buttons().empty());
    EXPECT_TRUE(deleted.isNull()) << "clear deletes the buttons";
}

// animation_scale is a process-wide option, so it is reset after each test to keep it from leaking
// into later tests.
class ResizeVisibleAnimationTest : public testing::Test {
protected:
    void TearDown() override { WidgetOptions::animation_scale.reset(); }
};

TEST_F(ResizeVisibleAnimationTest, InstantWithoutAnimationScale) {
    // With a scale of 0, run is expected to apply at once: hidden right away, with no animation
    // left running.
    WidgetOptions::animation_scale.set(0.0);
    QWidget window;
    auto* bar = new QLabel("status", &window);
    window.show();
    ResizeVisibleAnimation::run(bar, false, true, -1, 0);
    EXPECT_TRUE(bar->isHidden());
    EXPECT_FALSE(ResizeVisibleAnimation::isRunning(bar));
    ResizeVisibleAnimation::run(bar, true, true, -1, 0);
    EXPECT_FALSE(bar->isHidden());
    // A null widget is expected to be tolerated.
    ResizeVisibleAnimation::run(nullptr, true, true, -1, 0);
}

TEST_F(ResizeVisibleAnimationTest, TheLastCallOnAWidgetWins) {
    WidgetOptions::animation_scale.set(0.2);  // 50 ms
    QWidget window;
    window.resize(200, 200);
    auto* bar = new QLabel("status", &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window) || window.isVisible());

    ResizeVisibleAnimation::run(bar, false, true, -1, 0);
    EXPECT_TRUE(ResizeVisibleAnimation::isRunning(bar));
    // A show request during a running hide wins. The bar ends visible with its maximum height
    // restored to QWIDGETSIZE_MAX.
    ResizeVisibleAnimation::run(bar, true, true, -1, 0);
    QTRY_VERIFY(!ResizeVisibleAnimation::isRunning(bar));
    // Waits well past the scaled animation so that a late step of the cancelled hide would show
    // up.
    QTest::qWait(120);
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(bar->maximumHeight(), QWIDGETSIZE_MAX);

    ResizeVisibleAnimation::run(bar, false, true, -1, 0);
    ResizeVisibleAnimation::run(bar, true, true, -1, 0);
    // Hide, show, hide: the last call is a hide, so the bar must end hidden and stay hidden after
    // waiting.
    ResizeVisibleAnimation::run(bar, false, true, -1, 0);
    QTRY_VERIFY(bar->isHidden());
    QTest::qWait(120);
    EXPECT_TRUE(bar->isHidden());
    EXPECT_FALSE(ResizeVisibleAnimation::isRunning(bar));
}

}  // namespace
}  // namespace Kavro
