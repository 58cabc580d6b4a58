/*
 * Checks that model logic registered for a type name fills the properties dialog that the manager
 * builds for models of that type, and how that logic is ordered against the factory's setup
 * callbacks. TestLogic counts its calls and appends a single page, and Titles reduces a dialog to
 * its page titles in order, so each test can compare pages as a list of strings. The fixture
 * clears the callbacks of the shared default factory after every test, because callbacks added in
 * one test would otherwise land in the dialogs of the next. The last tests check that logic and
 * manager each forget the other when either is destroyed.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>

#include "Kavro/CustomModelLogic.h"
#include "Kavro/DesignObjectDialog.h"
#include "Kavro/DesignObjectDialogFactory.h"
#include "Kavro/ImageModelLogic.h"
#include "Kavro/QTModelManager.h"
#include "SceneFixtures.h"

namespace Kavro {
namespace {

// An editor whose only content is its window title, so tests identify pages by title alone.
class LabelEditor final : public Editor {
public:
    explicit LabelEditor(const char* title) { setWindowTitle(title); }
};

// Adds one page to dialogs of its type and remembers what it was asked.
class TestLogic final : public CustomModelLogic {
public:
    // Constructing the logic does not register it; the first test checks that modelLogic stays
    // null until registerAll.
    TestLogic(QTModelManager* manager, StringView type) : CustomModelLogic(manager, type) {}
    void setupPropertiesDialog(DesignObjectDialog* dialog,
                               const DynamicPointer<QTDesignObject>& target) override {
        ++calls;
        // An empty target is recorded as a default UUID instead of being dereferenced.
        last_target = target ? target->id() : UUID();
        dialog->addEditor(new LabelEditor("Logic Page"), DesignObjectDialog::kAppend);
    }
    bool canBeHandledBySelectionWidget() const override { return false; }
    int calls = 0;
    UUID last_target;
};

class PropertiesDialogTest : public testing::Test {
protected:
    void TearDown() override { DesignObjectDialogFactory::DefaultInstance().clearSetupCallbacks(); }
    QTModelManager manager;
};

// Titles come back in the dialog's page order, so comparing the vectors checks placement as well
// as presence.
std::vector<QString> Titles(const DesignObjectDialog& dialog) {
    std::vector<QString> out;
    for (Editor* editor : dialog.editors()) {
        out.push_back(editor->windowTitle());
    }
    return out;
}

TEST_F(PropertiesDialogTest, RegisteredLogicFillsTheDialogOfItsType) {
    const Model widget = Fixture::AddBox(manager.lookup(), "widget_type");
    const Model other = Fixture::AddBox(manager.lookup(), "other_type");
    TestLogic logic(&manager, "widget_type");
    EXPECT_EQ(manager.modelLogic("widget_type"), nullptr) << "inactive until registerAll";
    logic.registerAll();
    // A second registerAll must not double the registration: the dialog below expects exactly one
    // call.
    logic.registerAll();
    EXPECT_EQ(manager.modelLogic("widget_type"), &logic);

    std::unique_ptr<DesignObjectDialog> dialog(manager.createPropertiesDialog(widget.id()));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(logic.calls, 1);
    EXPECT_EQ(logic.last_target, widget.id());
    EXPECT_EQ(Titles(*dialog), std::vector<QString>{"Logic Page"});
    // The page added by the logic is tied to the dialog's target model, not merely added.
    EXPECT_EQ(dialog->editors()[0]->getModel(), widget);

    std::unique_ptr<DesignObjectDialog> plain(manager.createPropertiesDialog(other.id()));
    ASSERT_TRUE(plain);
    EXPECT_EQ(logic.calls, 1) << "other types are not the logic's business";
    EXPECT_EQ(plain->editorCount(), 0u);

    // An unknown id yields no dialog at all, rather than an empty one.
    EXPECT_EQ(manager.createPropertiesDialog(UUID::CreateUUID()), nullptr);
}

TEST_F(PropertiesDialogTest, LogicGoesFirstThenCallbacksInOrder) {
    const Model widget = Fixture::AddBox(manager.lookup(), "widget_type");
    TestLogic logic(&manager, "widget_type");
    logic.registerAll();
    auto& factory = DesignObjectDialogFactory::DefaultInstance();
    // The logic runs before any callback, so this appended page lands after "Logic Page".
    factory.addSetupCallback([](DesignObjectDialog* dialog, const DynamicPointer<QTDesignObject>&) {
        dialog->addEditor(new LabelEditor("First Callback"), DesignObjectDialog::kAppend);
    });
    factory.addSetupCallback([](DesignObjectDialog* dialog, const DynamicPointer<QTDesignObject>&) {
        // Index 0 inserts in front of both earlier pages, giving the order At Front, Logic Page,
        // First Callback.
        dialog->addEditor(new LabelEditor("At Front"), 0);
    });
    std::unique_ptr<DesignObjectDialog> dialog(manager.createPropertiesDialog(widget.id()));
    EXPECT_EQ(Titles(*dialog), (std::vector<QString>{"At Front", "Logic Page", "First Callback"}));

    dialog->clearTabDialogs();
    EXPECT_EQ(dialog->editorCount(), 0u);
}

TEST_F(PropertiesDialogTest, DestroyedLogicIsForgotten) {
    const Model widget = Fixture::AddBox(manager.lookup(), "widget_type");
    {
        TestLogic logic(&manager, "widget_type");
        logic.registerAll();
    }
    // Leaving the scope destroyed the logic, and the manager no longer hands it out or calls it.
    EXPECT_EQ(manager.modelLogic("widget_type"), nullptr);
    std::unique_ptr<DesignObjectDialog> dialog(manager.createPropertiesDialog(widget.id()));
    EXPECT_EQ(dialog->editorCount(), 0u);
}

TEST(CustomModelLogicTest, LogicOutlivingItsManagerForgetsIt) {
    auto manager = std::make_unique<QTModelManager>();
    TestLogic logic(manager.get(), "widget_type");
    logic.registerAll();
    ASSERT_TRUE(logic.isRegistered());
    // The manager dies first; the logic must drop its pointer instead of calling into freed
    // memory, and a later registerAll stays a no-op.
    manager.reset();
    EXPECT_FALSE(logic.isRegistered());
    EXPECT_EQ(logic.manager(), nullptr) << "no call into the destroyed manager";
    logic.registerAll();
    EXPECT_FALSE(logic.isRegistered());
}

TEST(ImageModelLogicTest, FollowsTheNewestManager) {
    auto first = std::make_unique<QTModelManager>();
    ImageModelLogic::SetEnabled(true, first.get());
    EXPECT_NE(first->modelLogic(ImageModelLogic::TypeName()), nullptr);
    first.reset();
    QTModelManager second;
    ImageModelLogic::SetEnabled(true, &second);
    EXPECT_NE(second.modelLogic(ImageModelLogic::TypeName()), nullptr);
    // With a null manager, enabling keeps the logic on the newest manager, while disabling with
    // null still removes it from that manager.
    ImageModelLogic::SetEnabled(true, nullptr);
    EXPECT_NE(second.modelLogic(ImageModelLogic::TypeName()), nullptr) << "null changes nothing";
    ImageModelLogic::SetEnabled(false, nullptr);
    EXPECT_EQ(second.modelLogic(ImageModelLogic::TypeName()), nullptr);
    EXPECT_FALSE(ImageModelLogic::IsEnabled());
}

TEST_F(PropertiesDialogTest, DialogOwnsItsEditors) {
    const Model widget = Fixture::AddBox(manager.lookup(), "widget_type");
    // QPointer becomes null once the editor is deleted, which is how the test observes that the
    // dialog deleted it.
    QPointer<Editor> editor = new LabelEditor("Owned");
    {
        std::unique_ptr<DesignObjectDialog> dialog(manager.createPropertiesDialog(widget.id()));
        dialog->addEditor(editor, 77);
        EXPECT_EQ(dialog->editors().back(), editor.data()) << "past the end appends";
    }
    EXPECT_TRUE(editor.isNull());
}

}  // namespace
}  // namespace Kavro
