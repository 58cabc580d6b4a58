#include <gtest/gtest.h>

#include "NewModelCommand.h"
#include "Scenia/DesignObjectLookup.h"
#include "Scenia/Scene.h"
#include "VisibleCommand.h"

namespace Kavro {
namespace {

// A child made under a parent: undo takes it out, redo puts the same model back, and the setup
// runs once.
TEST(NewModelCommandTest, ChildOfAParentKeepsItsIdThroughUndoAndRedo) {
    DesignObjectLookup lookup;
    Scene scene("Scene");
    ASSERT_TRUE(lookup.addScene(scene));
    int setups = 0;
    auto command =
        DynamicPointer<NewModelCommand>::Create(TR("Part"), scene.id(), [&setups](Model& model) {
            ++setups;
            model.setTypeName("part");
        });
    ASSERT_TRUE(lookup.submit(command));
    ASSERT_EQ(command->createdIDs().size(), 1u);
    const UUID id = command->createdIDs().front();
    const Model child = lookup.model(id);
    ASSERT_TRUE(child.valid());
    EXPECT_EQ(child.parent(), scene);
    EXPECT_EQ(child.name(), TR("Part"));
    EXPECT_EQ(child.typeName(), "part");
    EXPECT_EQ(lookup.undoName(), TR("New"));

    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(lookup.undo());
        EXPECT_FALSE(lookup.model(id).valid());
        EXPECT_EQ(scene.childCount(), 0u);
        ASSERT_TRUE(lookup.redo());
        EXPECT_EQ(lookup.model(id), child);
        EXPECT_EQ(scene.childCount(), 1u);
    }
    EXPECT_EQ(setups, 1);

    // A parent that is gone: nothing is made and nothing kept.
    const UUID gone = UUID::CreateUUID();
    EXPECT_FALSE(lookup.submit(DynamicPointer<NewModelCommand>::Create(TR("Part"), gone, nullptr)));
    EXPECT_EQ(lookup.undoName(), TR("New"));
}

// Showing a model inside a hidden group on a hidden layer shows the group and the layer too;
// undo hides exactly those again. Hiding stops at the model itself.
TEST(VisibleCommandTest, ShowsHiddenAncestorsAndLayerAndUndoesExactly) {
    DesignObjectLookup lookup;
    Scene scene("Scene");
    ASSERT_TRUE(lookup.addScene(scene));
    Model group = scene.createChild();
    Model model = group.createChild();
    Model sibling = group.createChild();
    Model layer = scene.createSceneLayer("Layer", RGBColor(1, 2, 3), false);
    model.setLayer(layer);
    group.setDesignVisible(false);
    sibling.setDesignVisible(false);
    ASSERT_FALSE(model.isVisible());

    auto show = DynamicPointer<VisibleCommand>::Create(true, Buffer<UUID>{model.id()});
    ASSERT_TRUE(lookup.submit(show));
    EXPECT_EQ(lookup.undoName(), TR("Visible"));
    EXPECT_TRUE(model.isVisible());
    EXPECT_TRUE(group.isDesignVisible());
    EXPECT_TRUE(layer.isDesignVisible());
    EXPECT_FALSE(sibling.isDesignVisible()) << "only the way up is shown";
    EXPECT_EQ(show->changed(), (Buffer<UUID>{layer.id(), group.id()}));

    auto hide = DynamicPointer<VisibleCommand>::Create(false, Buffer<UUID>{model.id(), layer.id()});
    ASSERT_TRUE(lookup.submit(hide));
    EXPECT_EQ(lookup.undoName(), TR("Invisible"));
    EXPECT_FALSE(model.isDesignVisible());
    EXPECT_TRUE(group.isDesignVisible());
    EXPECT_EQ(hide->changed(), (Buffer<UUID>{model.id(), layer.id()}));

    ASSERT_TRUE(lookup.undo());
    EXPECT_TRUE(model.isVisible());
    ASSERT_TRUE(lookup.undo());
    EXPECT_FALSE(group.isDesignVisible());
    EXPECT_FALSE(layer.isDesignVisible());
    EXPECT_TRUE(model.isDesignVisible());
    EXPECT_FALSE(model.isVisible());

    // A step that changes nothing is still kept, so "Print" always leaves its steps.
    EXPECT_TRUE(lookup.submit(DynamicPointer<VisibleCommand>::Create(false, Buffer<UUID>{})));
    EXPECT_EQ(lookup.undoName(), TR("Invisible"));
}

}  // namespace
}  // namespace Kavro
