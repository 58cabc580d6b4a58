/*
 * Tests DesignObjectLookup: finding models by id, undo and redo of submitted commands and how they
 * combine, and the re-entrant scene lock across threads. It also covers selection, removal and
 * restore, which roots to hide, listener events, the current model, counting of untracked changes,
 * named logs and cameras. RenameCommand is the test command, and the fixture gives each test a
 * registered scene named "Scene" holding one child named "Part".
 */
#include "Scenia/DesignObjectLookup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Scenia/Scene.h"

namespace Kavro {
namespace {

// Renames a model; reverse restores the old name.
class RenameCommand : public DesignCommand {
public:
    // Registers the id as the command's target. The key decides combining: the tests show an empty
    // key keeping consecutive renames as separate undo steps, while equal keys merge them.
    RenameCommand(const UUID& id, StringView name, StringView key = {})
        : DesignCommand(TR("Rename"), key), m_id(id), m_name(name) {
        addTarget(id);
    }
    // Returns false for an id the lookup does not know, which makes submit fail and keeps the
    // command out of the history. The old name is saved here so reverse can restore it.
    bool perform(DesignObjectLookup& lookup) override {
        Model model = lookup.model(m_id);
        if (!model.valid()) {
            return false;
        }
        m_old = model.name().text();
        model.setName(m_name);
        return true;
    }
    void reverse(DesignObjectLookup& lookup) override { lookup.model(m_id).setName(m_old); }
    // Takes the later name but keeps the first command's saved old name, so one undo of the merged
    // command returns to the name before the first rename.
    bool combineWith(const DesignCommand& next) override {
        m_name = static_cast<const RenameCommand&>(next).m_name;
        return true;
    }

private:
    UUID m_id;
    String m_name;
    String m_old;
};

class DesignObjectLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        scene = Scene("Scene");
        ASSERT_TRUE(lookup.addScene(scene));
        part = scene.createChild();
        part.setName("Part");
    }
    String nameOf(const Model& m) const { return m.name().text(); }

    DesignObjectLookup lookup;
    // SetUp replaces this placeholder with a scene named "Scene" that is registered with the
    // lookup.
    Scene scene{"unused"};
    Model part;
};

TEST_F(DesignObjectLookupTest, FindsModelsCreatedInItsTrees) {
    EXPECT_EQ(lookup.model(part.id()), part);
    EXPECT_TRUE(lookup.hasModelID(scene.id()));
    EXPECT_EQ(lookup.getRootObjects().size(), 1u);
    EXPECT_EQ(part.lookup(), &lookup);
    // The unknown id is dropped, leaving two results, with part first as in the request.
    Buffer<Model> found = lookup.getModelsByID({UUID::CreateUUID(), part.id(), scene.id()});
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], part);
    EXPECT_EQ(lookup.object(part.id()), part.object());
}

TEST_F(DesignObjectLookupTest, UndoAndRedoOfACommand) {
    ASSERT_TRUE(lookup.submit(
        DynamicPointer<DesignCommand>(DynamicPointer<RenameCommand>::Create(part.id(), "A"))));
    // Two renames with no key stay separate: the name goes Part, A, B, so two undos reach Part and
    // a third finds nothing left.
    ASSERT_TRUE(lookup.submit(DynamicPointer<DesignCommand>(new RenameCommand(part.id(), "B"))));
    EXPECT_EQ(nameOf(part), String("B"));
    EXPECT_EQ(lookup.undoName().text(), String("Rename"));

    EXPECT_TRUE(lookup.undo());
    EXPECT_EQ(nameOf(part), String("A"));
    EXPECT_TRUE(lookup.undo());
    EXPECT_EQ(nameOf(part), String("Part"));
    EXPECT_FALSE(lookup.undo());

    EXPECT_TRUE(lookup.redo());
    EXPECT_EQ(nameOf(part), String("A"));
    // A new command clears what could be redone.
    lookup.submit(DynamicPointer<DesignCommand>(new RenameCommand(part.id(), "C")));
    // Redo had left the name at A with B still redoable; submitting C dropped B, so undoing C
    // lands on A again.
    EXPECT_FALSE(lookup.canRedo());
    EXPECT_TRUE(lookup.undo());
    EXPECT_EQ(nameOf(part), String("A"));
}

TEST_F(DesignObjectLookupTest, CommandsWithOneKeyCombine) {
    lookup.submit(DynamicPointer<DesignCommand>(new RenameCommand(part.id(), "A", "drag")));
    // The shared key merges B into the first command, so a single undo goes straight back to Part
    // and the history is then empty.
    lookup.submit(DynamicPointer<DesignCommand>(new RenameCommand(part.id(), "B", "drag")));
    EXPECT_EQ(nameOf(part), String("B"));
    EXPECT_TRUE(lookup.undo());
    EXPECT_EQ(nameOf(part), String("Part"));
    EXPECT_FALSE(lookup.canUndo());
}

TEST_F(DesignObjectLookupTest, FailedCommandIsNotKept) {
    EXPECT_FALSE(
        lookup.submit(DynamicPointer<DesignCommand>(new RenameCommand(UUID::CreateUUID(), "X"))));
    EXPECT_FALSE(lookup.canUndo());
}

TEST_F(DesignObjectLookupTest, WriteLockTwiceOnOneThreadAndReadInside) {
    WLock outer = lookup.writeLock();
    {
        // The second write lock on this thread only deepens the hold, and the read inside it is
        // nested rather than counted as a reader.
        WLock inner = lookup.writeLock();
        RLock read = lookup.readLock();
        EXPECT_TRUE(lookup.lockPtr()->isWriteLockedByThisThread());
    }
    EXPECT_TRUE(lookup.lockPtr()->isWriteLockedByThisThread());
    // Submitting takes the write lock again.
    EXPECT_TRUE(lookup.submit(DynamicPointer<DesignCommand>(new RenameCommand(part.id(), "A"))));
    // Only this last release brings the write depth to zero.
    outer.unlock();
    EXPECT_FALSE(lookup.lockPtr()->isWriteLockedByThisThread());
}

TEST_F(DesignObjectLookupTest, WriteInsideReadIsRefusedNotDeadlocked) {
    RLock read = lookup.readLock();
    RLock again = lookup.readLock();
    // Both reads are held by this thread; waiting for the reader count to reach zero would never
    // end, so writeLock throws instead.
    EXPECT_THROW(lookup.writeLock(), std::logic_error);
}

TEST_F(DesignObjectLookupTest, WriterExcludesOtherThreads) {
    WLock write = lookup.writeLock();
    std::atomic<bool> reader_in{false};
    std::thread reader([&] {
        RLock read = lookup.readLock();
        reader_in = true;
    });
    // The pause gives the reader time to block on the held write lock; seeing reader_in still
    // false shows that it waited.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(reader_in.load());
    write.unlock();
    reader.join();
    EXPECT_TRUE(reader_in.load());
}

TEST_F(DesignObjectLookupTest, ConcurrentReadersAndAWriter) {
    // The writer keeps a pair of children in step; readers must never see them differ.
    Model a = scene.createChild();
    Model b = scene.createChild();
    a.setMetaData("n", 0.0);
    b.setMetaData("n", 0.0);
    std::atomic<bool> stop{false};
    std::atomic<u32> mismatches{0};
    std::atomic<u64> reads{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                RLock read = lookup.readLock();
                // The nested read must not wait for a queued writer, or this thread would block
                // while holding the outer read that the writer waits on.
                RLock nested = lookup.readLock();
                const double x = lookup.model(a.id()).getMetaDataDouble("n");
                std::this_thread::yield();
                const double y = lookup.model(b.id()).getMetaDataDouble("n");
                if (x != y) {
                    ++mismatches;
                }
                ++reads;
            }
        });
    }
    std::thread writer([&] {
        for (int i = 1; i <= 300; ++i) {
            WLock write = lookup.writeLock();
            a.setMetaData("n", double(i));
            std::this_thread::yield();
            // Creating and deleting a child between the two updates widens the window in which the
            // two values differ inside the writer's hold.
            Model extra = scene.createChild();
            b.setMetaData("n", double(i));
            scene.deleteChild(extra.indexInParent());
        }
    });
    writer.join();
    // On a loaded machine the writer may finish before any reader ran.
    while (reads.load() < 4) {
        std::this_thread::yield();
    }
    stop = true;
    for (std::thread& t : readers) {
        t.join();
    }
    EXPECT_EQ(mismatches.load(), 0u);
    EXPECT_GT(reads.load(), 0u);
    // The writer's last pass set both values to 300.
    EXPECT_EQ(a.getMetaDataDouble("n"), 300.0);
}

TEST_F(DesignObjectLookupTest, SelectionKeepsOnlyKnownModels) {
    std::vector<u32> notified;
    const u64 id = lookup.addListener(
        {.selection_changed = [&](const Buffer<UUID>& ids) { notified.push_back(ids.size()); }});
    // An unknown id and a repeated id are dropped, so one model is selected and the listener hears
    // one change of size 1.
    lookup.setSelected({part.id(), UUID::CreateUUID(), part.id()});
    EXPECT_EQ(lookup.selected().size(), 1u);
    EXPECT_TRUE(lookup.isSelected(part.id()));
    lookup.removeListener(id);
    // The listener was removed first, so clearing the selection adds no notification.
    lookup.clearSelection();
    EXPECT_EQ(notified, std::vector<u32>{1});
}

TEST_F(DesignObjectLookupTest, RemoveAndRestoreKeepPlace) {
    Model second = scene.createChild();
    lookup.setSelected({part.id()});
    // Removal also prunes the removed model from the selection.
    ASSERT_TRUE(lookup.removeModel(part.id()));
    EXPECT_FALSE(lookup.model(part.id()).valid());
    // Passing true also finds removed models, so part is still known for restoring.
    EXPECT_TRUE(lookup.model(part.id(), true).valid());
    EXPECT_TRUE(lookup.selected().empty());
    EXPECT_EQ(scene.childCount(), 1u);
    ASSERT_TRUE(lookup.restoreModel(part.id()));
    // Restoring puts part back at index 0, its place before removal, ahead of `second`.
    EXPECT_EQ(scene.child(0), part);
    EXPECT_EQ(lookup.model(part.id()), part);
}

// Scene: part (kept), sibling (with a child); a second scene (with a child); an
// application-owned root. Keeping `part` and the second scene's child hides `sibling` whole
// and nothing else: not the kept models' ancestors, not what lies below a kept model, not the
// application's own root.
TEST_F(DesignObjectLookupTest, ObjectsToHideAreTheTopmostModelsApartFromTheKeptOnes) {
    Model sibling = scene.createChild();
    sibling.createChild();
    Model below_part = part.createChild();
    Scene other("Other");
    ASSERT_TRUE(lookup.addScene(other));
    Model other_child = other.createChild();
    Model other_sibling = other.createChild();
    Model owned = Model::CreateRoot("owned");
    owned.setFlag(ModelFlag::e_application_owned, true);
    ASSERT_TRUE(lookup.addModel(owned));
    Scene third("Third");
    ASSERT_TRUE(lookup.addScene(third));

    struct Case {
        const char* name;
        Buffer<UUID> keep;
        Buffer<UUID> hidden;
    };
    // The expected lists follow the order in which roots and children were created, and the owned
    // root appears in none of the cases.
    const Case cases[] = {
        {"one part", {part.id()}, {sibling.id(), other.id(), third.id()}},
        {"parts of two trees",
         {part.id(), other_child.id()},
         {sibling.id(), other_sibling.id(), third.id()}},
        {"a model below a kept one adds nothing",
         {part.id(), below_part.id()},
         {sibling.id(), other.id(), third.id()}},
        {"a whole scene", {scene.id()}, {other.id(), third.id()}},
        {"unknown ids keep nothing", {UUID::CreateUUID()}, {scene.id(), other.id(), third.id()}},
        {"the application's root", {owned.id()}, {scene.id(), other.id(), third.id()}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lookup.objectsToHide(c.keep), c.hidden) << c.name;
    }
}

TEST_F(DesignObjectLookupTest, ListenersHearAddsChangesAndFocus) {
    u32 added = 0, changed = 0, removed = 0, focus = 0;
    lookup.addListener({.model_added = [&](const Model&) { ++added; },
                        .model_removed = [&](const UUID&) { ++removed; },
                        .model_changed = [&](const Model&) { ++changed; },
                        .viewport_focus = [&](AutoZoomFocus, const Buffer<UUID>&) { ++focus; }});
    // Each step fires exactly one kind of event: creation an add, the time stamp a change,
    // deletion a removal and not also a change, and the focus call a focus event.
    Model child = scene.createChild();
    child.updateModifiedTime();
    scene.deleteChild(child.indexInParent());
    lookup.setViewportFocus(AutoZoomFocus::e_selection);
    EXPECT_EQ(added, 1u);
    EXPECT_EQ(changed, 1u);
    EXPECT_EQ(removed, 1u);
    EXPECT_EQ(focus, 1u);
}

// The model named for default file names: the one in focus, else the first of the user's roots
// that has a name (the application's own roots, such as a printer, are not the user's).
TEST_F(DesignObjectLookupTest, CurrentModelFallsBackToTheFirstNamedUserRoot) {
    DesignObjectLookup own;
    EXPECT_FALSE(own.currentModel().valid()) << "an empty scene names nothing";
    Model printer = Model::CreateRoot("printer");
    printer.setName("3D Print 1");
    printer.setFlag(ModelFlag::e_application_owned, true);
    Model unnamed = Model::CreateRoot("mesh");
    Scene file("cube");
    ASSERT_TRUE(own.addModel(printer));
    ASSERT_TRUE(own.addModel(unnamed));
    // The printer is named but application-owned, and the other root has no name, so neither
    // qualifies.
    EXPECT_FALSE(own.currentModel().valid());
    ASSERT_TRUE(own.addScene(file));
    EXPECT_EQ(nameOf(own.currentModel()), "cube");

    // The fixture's scene is the first named user root until a model is set in focus.
    EXPECT_EQ(nameOf(lookup.currentModel()), "Scene");
    lookup.setCurrentModel(part);
    EXPECT_EQ(lookup.currentModel().id(), part.id()) << "the model in focus comes first";
}

// Changes the history cannot tell (files read, rebuilds, stamps) are counted; what its
// commands do and what happens to the application's own trees are not.
TEST_F(DesignObjectLookupTest, UntrackedChangesCountWhatTheHistoryDoesNot) {
    struct StampCommand : DesignCommand {
        explicit StampCommand(Model target) : DesignCommand(TR("Stamp")), model(target) {}
        bool perform(DesignObjectLookup&) override {
            child = model.createChild();
            child.updateModifiedTime();
            return true;
        }
        void reverse(DesignObjectLookup&) override { model.deleteChild(child.indexInParent()); }
        Model model;
        Model child;
    };
    Model owned = Model::CreateRoot("preview");
    owned.setFlag(ModelFlag::e_application_owned, true);
    u64 last = lookup.untrackedChanges();
    // Reports whether the count rose since the last call and moves the mark, so each check sees
    // only the step just before it.
    const auto grew = [&] {
        const u64 now = lookup.untrackedChanges();
        const bool more = now > last;
        last = now;
        return more;
    };
    ASSERT_TRUE(lookup.submit(DynamicPointer<DesignCommand>(new StampCommand(part))));
    ASSERT_TRUE(lookup.undo());
    ASSERT_TRUE(lookup.redo());
    // Perform, undo and redo all go through the history, so none of them add to the count.
    EXPECT_FALSE(grew()) << "the history's own changes";

    // A rebuild on a worker thread, under the write lock.
    std::thread([&] {
        // The change comes from another thread while it holds the write lock, and it still counts.
        auto lock = lookup.writeLock();
        part.updateDesignModifiedTime();
    }).join();
    EXPECT_TRUE(grew()) << "a stamp from another thread";
    Model child = part.createChild();
    EXPECT_TRUE(grew()) << "a new child";
    part.detachChild(child.indexInParent());
    EXPECT_TRUE(grew()) << "a detached child";
    ASSERT_TRUE(lookup.removeModel(part.id()));
    EXPECT_TRUE(grew()) << "a removed model";
    Scene opened("opened");
    ASSERT_TRUE(lookup.addScene(opened));
    EXPECT_TRUE(grew()) << "a scene read from a file";

    ASSERT_TRUE(lookup.addModel(owned));
    Model toolpath = owned.createChild();
    toolpath.createChild().updateModifiedTime();
    // Detaches the grandchild created just above; like the other changes in the owned tree, it is
    // not counted.
    toolpath.detachChild(0);
    owned.deleteChild(toolpath.indexInParent());
    EXPECT_FALSE(grew()) << "the application's own tree";
}

TEST_F(DesignObjectLookupTest, NamedLogsShareOneSink) {
    LogPtr a = lookup.getLog("Printer");
    LogPtr b = lookup.getLog("Printer");
    EXPECT_TRUE(a.hasSink());
    // Asking twice for one name gives the same sink, and a different name gets a different one.
    EXPECT_EQ(a.sink(), b.sink());
    EXPECT_NE(lookup.getLog("Other").sink(), a.sink());
}

TEST_F(DesignObjectLookupTest, CamerasById) {
    ViewportFormat format;
    format.id = UUID::CreateUUID("camera_0");
    DynamicPointer<Camera> camera = lookup.createCamera(format);
    EXPECT_TRUE(lookup.hasCamera(format.id));
    // Creating with an id already in use returns the existing camera rather than a new one.
    EXPECT_EQ(lookup.createCamera(format), camera);
    camera->addLookatAnimation({0, 0, -1});
    camera->addLookatAnimation({0, 1, 0});
    // Of the two look-at animations added, only one stays queued.
    EXPECT_EQ(camera->lookatAnimations().size(), 1u);
}

}  // namespace
}  // namespace Kavro
