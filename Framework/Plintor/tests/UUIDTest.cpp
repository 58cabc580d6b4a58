/*
 * Tests UUID, TranslatedString and LogPtr. The null UUID has all 128 bits set rather than zero.
 * UUIDs created from text are the same for the same text and can be extended with appendUUID,
 * while those created without text are random. TranslatedString pairs text with an id from
 * Translator and keeps that id when placeholders are replaced. A LogPtr with no sink takes calls
 * and drops them, and one made by LogCollector records each entry with its id.
 */
#include <gtest/gtest.h>

#include <set>

#include "Plintor/Log.h"
#include "Plintor/TranslatedString.h"
#include "Plintor/UUID.h"

using namespace Kavro;

TEST(UUIDTest, NullHasAllBitsSet) {
    UUID id;
    EXPECT_TRUE(id.isNull());
    EXPECT_EQ(id.high(), ~u64(0));
    EXPECT_EQ(id.low(), ~u64(0));
    EXPECT_EQ(id.toString(), "ffffffff-ffff-ffff-ffff-ffffffffffff");
}

TEST(UUIDTest, NamedIdsAreDeterministicAndRandomOnesDiffer) {
    EXPECT_EQ(UUID::CreateUUID("glTF+"), UUID::CreateUUID("glTF+"));
    EXPECT_NE(UUID::CreateUUID("glTF+"), UUID::CreateUUID("glTF-"));
    EXPECT_EQ(UUID::CreateUUID("glTF+").appendUUID("glb"),
              UUID::CreateUUID("glTF+").appendUUID("glb"));
    EXPECT_NE(UUID::CreateUUID("glTF+").appendUUID("glb"),
              UUID::CreateUUID("glTF+").appendUUID("gltf"));
    std::set<UUID> seen;
    for (int i = 0; i < 1000; ++i) {
        const UUID id = UUID::CreateUUID();
        EXPECT_FALSE(id.isNull());
        // insert returns false on a repeat, so any repeated random id among the 1000 fails the
        // test.
        EXPECT_TRUE(seen.insert(id).second);
    }
}

TEST(UUIDTest, TextRoundTrip) {
    const UUID id = UUID::CreateUUID("round trip");
    EXPECT_EQ(UUID::FromString(id.toString()), id);
    EXPECT_EQ(UUID::FromString("{" + id.toString() + "}"), id);
    // Text that cannot be parsed gives the null id.
    EXPECT_TRUE(UUID::FromString("not-an-id").isNull());
    EXPECT_TRUE(UUID::FromString("zzzzzzzz-ffff-ffff-ffff-ffffffffffff").isNull());
}

TEST(TranslatedStringTest, IdsAndPlaceholders) {
    EXPECT_EQ(Translator::DefaultID("Print"), Translator::DefaultID("Print"));
    // DefaultID and DefaultFastID give different ids for the same text.
    EXPECT_NE(Translator::DefaultID("print"), Translator::DefaultFastID("print"));
    TranslatedString text(Translator::DefaultID("Saved [file] as [name]"),
                          "Saved [file] as [name]");
    // replace returns the TranslatedString so calls chain, and the id stays that of the template
    // text.
    text.replace("[file]", "a.gcode").replace("[name]", "A");
    EXPECT_EQ(text.text(), "Saved a.gcode as A");
    EXPECT_EQ(text.id(), Translator::DefaultID("Saved [file] as [name]"));
    const auto joined = TR("Slice inputs: ") + StringView("roots=1");
    EXPECT_EQ(joined.text(), "Slice inputs: roots=1");
    // DirectString carries its text with a null id.
    EXPECT_TRUE(TranslatedString::DirectString("x").id().isNull());
}

TEST(LogPtrTest, EmptyHandleIsNeutral) {
    LogPtr log;
    EXPECT_FALSE(log.hasSink());
    // With no sink, the handle reports id 0xFFFFFFFF, no cancel and progress 1.0, and the calls
    // below must simply be dropped.
    EXPECT_EQ(log.id(), 0xFFFFFFFFu);
    EXPECT_FALSE(log.isCancelled());
    EXPECT_EQ(log.progress(), 1.0);
    log.addMessage("dropped", LogLevel::Error);
    log.setProgress(0.5);
}

TEST(LogPtrTest, ForwardsToSinkWithItsId) {
    auto [log, sink] = LogCollector::Create(7);
    log.addMessage("hello", LogLevel::Warning);
    log.addMessage(TR("translated"), LogLevel::Info);
    // withID(9) gives a handle onto the same sink that records entries under id 9.
    log.withID(9).addMessage("other", LogLevel::Error);
    const auto entries = sink->entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].id, 7u);
    EXPECT_EQ(entries[0].message.level, LogLevel::Warning);
    EXPECT_EQ(entries[1].message.message, "translated");
    EXPECT_EQ(entries[2].id, 9u);
    EXPECT_TRUE(sink->contains("other", LogLevel::Error));
    log.setProgress(0.25);
    EXPECT_EQ(log.progress(), 0.25);
    // A handle that derives from the sink interface forwards as a sink too.
    LogPtr outer(std::make_shared<LogPtr>(log), 3);
    outer.requestCancel();
    EXPECT_TRUE(log.isCancelled());
}
