/*
 * Fuzzes the INI and JSON forms of printer and print profiles. Mutated or random INI text is read
 * into a profile, saved, read back and saved again. The two saves must hold the same lines, apart
 * from keys written with an empty value, and reading must succeed for any bytes. For
 * PrintSettings, mutated JSON is read and its filament list is checked against the node's size
 * and, after syncing, against the extruder limit. Its JSON must then survive a write and a read
 * unchanged.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Beadline/PrintProfile.h"
#include "Beadline/PrintSettings.h"
#include "Beadline/PrinterProfile.h"
#include "FuzzSupport.h"
#include "Plintor/File.h"
#include "Plintor/JSONNode.h"
#include "TestSupport/TestEnvironment.h"

namespace Kavro {
namespace {

using namespace Fuzz;

// A temporary folder for one test, in which in.ini, first.ini and second.ini are rewritten on each
// run and default.ini is written once for the corpus.
File FuzzFolder() {
    return File(::Kavro::Test::MakeTempDir("profilefuzz").string().c_str());
}

// The file's lines, sorted (unclaimed keys are written in no particular order), without the
// keys in `skip`.
std::vector<std::string> Lines(const File& file, const std::vector<std::string>& skip = {}) {
    std::vector<std::string> lines;
    for (const String& line : file.getLines()) {
        const std::string text = line.toStdString();
        // The key is the text before the first '='. A line without '=' counts in full as its own
        // key, so a skip entry can drop such a line too.
        const std::string key = text.substr(0, text.find('='));
        if (std::find(skip.begin(), skip.end(), key) == skip.end()) {
            lines.push_back(text);
        }
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Keys written with an empty value: reading one changes nothing, so a second read keeps the
// default (an enumeration number outside its table is written so).
std::vector<std::string> EmptyKeys(const File& file) {
    std::vector<std::string> keys;
    for (const String& line : file.getLines()) {
        // Only lines whose last character is '=' count, and the key is everything before that
        // final '='.
        if (!line.empty() && line.back() == '=') {
            keys.push_back(line.toStdString().substr(0, line.size() - 1));
        }
    }
    return keys;
}

std::string Text(const File& file) {
    return file.getText().toStdString();
}

const std::vector<std::string> kProfileTokens = {"=",
                                                 "\\",
                                                 "\n",
                                                 "\r\n",
                                                 ";",
                                                 "#",
                                                 "[",
                                                 "nan",
                                                 "inf",
                                                 "-1",
                                                 "1e400",
                                                 "4294967296",
                                                 "e_gyroid",
                                                 "gyroid",
                                                 "e_",
                                                 "machine_extruder_count=",
                                                 "layer_height=",
                                                 "infill_pattern=",
                                                 "title=",
                                                 "extra_key=",
                                                 std::string(1, '\0'),
                                                 "\xEF\xBB\xBF",
                                                 "\xC3",
                                                 "\xFF"};

// Reads `input` as a profile file, saves it, reads that back and saves again: the two saved
// files must hold the same lines (reading is stable and writing loses nothing it wrote),
// apart from keys written empty.
template <class Profile>
void CheckINIRoundTrip(const File& folder, const std::string& input) {
    // in.ini holds the fuzzed bytes exactly as generated, including NULs and invalid UTF-8.
    const File source = folder.withPath("in.ini");
    ASSERT_TRUE(source.writeData(StringView(input.data(), u32(input.size()))));
    Profile first;
    // Reading must report success for any input, however malformed.
    ASSERT_TRUE(first.readINIOptions(source)) << Show(input);
    const File saved = folder.withPath("first.ini");
    ASSERT_TRUE(first.saveINIOptions(saved, false)) << Show(input);
    Profile second;
    ASSERT_TRUE(second.readINIOptions(saved));
    const File again = folder.withPath("second.ini");
    ASSERT_TRUE(second.saveINIOptions(again, false));
    // The skip list comes from the first save only. A key written empty there is ignored in both
    // files, while any other difference fails, including a line that only the second save writes.
    ASSERT_EQ(Lines(saved, EmptyKeys(saved)), Lines(again, EmptyKeys(saved)))
        << "from " << Show(input);
}

template <class Profile>
std::vector<std::string> INICorpus(const File& folder) {
    // The corpus starts from a default profile's own saved file, so mutations begin from every key
    // the profile writes.
    Profile profile;
    const File file = folder.withPath("default.ini");
    EXPECT_TRUE(profile.saveINIOptions(file, false));
    // The two hand-written seeds add escapes, a comment and a section, then large, negative or
    // unusual enumeration numbers, a value given as a name, and a 32-bit maximum extruder count.
    return {Text(file), "title=A\\=B\nextra\\s=1\\n2\n;c\n[s]\n",
            "infill_pattern=99\nseam_position=4294967295\nsupport_type=2\nadhesion_type=e_raft\n"
            "gcode_flavor=7\nprinter_structure=-1\nmachine_extruder_count=4294967295\n"};
}

template <class Profile>
void FuzzProfile(const char* name) {
    const File folder = FuzzFolder();
    const std::vector<std::string> corpus = INICorpus<Profile>(folder);
    Repeat(name, 600, [&](Rng& rng, u64) {
        // Most runs mutate a seed, splicing in tokens or pieces of other seeds, and the rest take
        // raw bytes.
        const std::string input = Chance(rng, 10) ? RandomBytes(rng, 300)
                                                  : Mutate(rng, corpus[Below(rng, corpus.size())],
                                                           kProfileTokens, corpus);
        CheckINIRoundTrip<Profile>(folder, input);
    });
}

TEST(ProfileFuzzTest, PrinterProfileFiles) {
    FuzzProfile<PrinterProfile>("ProfileFuzzTest.Printer");
}

TEST(ProfileFuzzTest, PrintProfileFiles) {
    FuzzProfile<PrintProfile>("ProfileFuzzTest.Print");
}

TEST(ProfileFuzzTest, PrintSettingsFromJSON) {
    PrintSettings defaults;
    // Syncing gives the defaults a filament list that matches the extruder count, and the pushed
    // pair gives the printer's extras a member, so the first seed carries both.
    defaults.syncFilamentsToExtruderCount();
    defaults.printer.extras.push_back({"k", "v"});
    // The second seed packs edge cases: a filament count at the 32-bit maximum, filament keys out
    // of order, with leading zeros or of the wrong type, a huge extruder count, a null value,
    // nested extras and a raw enumeration number.
    const std::vector<std::string> corpus = {
        defaults.toJSONNode().toString(false).toStdString(),
        R"({"filament_count": 4294967295, "filament_7": {}, "filament_0": [1, 2],)"
        R"( "filament_00": {}, "machine_extruder_count": 1e99, "layer_height": null,)"
        R"( "printer_extras": {"machine_width": "1", "a": {"b": [null]}}, "infill_pattern": 7})"};
    const std::vector<std::string> tokens = {"{",
                                             "}",
                                             "[",
                                             "]",
                                             ",",
                                             ":",
                                             "\"",
                                             "null",
                                             "true",
                                             "1e400",
                                             "-0",
                                             "\"nan\"",
                                             "\"filament_1\": {},",
                                             "\"filament_count\": 3,",
                                             "\\u0000",
                                             "\\ud800"};
    Repeat("ProfileFuzzTest.JSON", 3000, [&](Rng& rng, u64) {
        const std::string input = Mutate(rng, corpus[Below(rng, corpus.size())], tokens, corpus);
        String error;
        // A parse error is stored in error and otherwise ignored; the node that FromText returns
        // is read whatever it holds.
        const JSONNode node =
            JSONNode::FromText(StringView(input.data(), u32(input.size())), &error);
        PrintSettings first;
        first.fromJSONNode(node);
        // Reading gives at most one filament per child of the root node, so a node with no
        // children yields no filaments.
        ASSERT_LE(first.filaments.size(), node.children().size()) << Show(input);
        first.syncFilamentsToExtruderCount();
        // After syncing, the count must lie between one and kMaxExtruders, even for a huge or
        // absent extruder count.
        ASSERT_GE(first.filaments.size(), 1u);
        ASSERT_LE(first.filaments.size(), PrintSettings::kMaxExtruders);
        const String text = first.toJSONNode().toString(false);
        PrintSettings second;
        second.fromJSONNode(JSONNode::FromText(text));
        // Settings written once must be a fixed point: reading that JSON and writing it again
        // gives the same text.
        ASSERT_EQ(second.toJSONNode().toString(false), text) << "from " << Show(input);
    });
}

}  // namespace
}  // namespace Kavro
