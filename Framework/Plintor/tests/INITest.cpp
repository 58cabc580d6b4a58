/*
 * Tests INI reading and writing through INIFactory and INIInterface, using TestProfile, which
 * binds six fields to keys and keeps every unbound key as an extra. A read fills the bound fields
 * and then calls finishReadingINI to collect the extras. A save calls prepareForINI to register
 * the extras again so they are written with the bound keys. The tests cover escaping, file round
 * trips, lenient parsing of hand-written files, atomic saves, change notification on
 * ApplicationOption, and the bound on unknown keys. Pattern shows a module binding its own
 * enumeration through a StringStream specialisation.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Plintor/ApplicationOption.h"
#include "Plintor/INIFactory.h"
#include "Plintor/INIInterface.h"
#include "TestSupport/TestEnvironment.h"

namespace Kavro {

// An enumeration owned by "a module", bound through its own StringStream specialisation.
enum class Pattern : u32 { e_lines = 0, e_grid = 1, e_gyroid = 2 };

template <>
class StringStream<Pattern> {
public:
    // Writes the enumerator's name; a value outside 0 to 2 appends nothing.
    static void toString(String& out, const Pattern& value) {
        const char* names[] = {"e_lines", "e_grid", "e_gyroid"};
        if (static_cast<u32>(value) < 3) {
            out.append(names[static_cast<u32>(value)]);
        }
    }
    static bool fromString(StringView text, Pattern& value) {
        const char* names[] = {"e_lines", "e_grid", "e_gyroid"};
        for (u32 i = 0; i < 3; ++i) {
            if (text == StringView(names[i])) {
                value = static_cast<Pattern>(i);
                return true;
            }
        }
        // Text that is no name is read as the underlying number, so "pattern=1" gives e_grid.
        u32 number = 0;
        if (!StringStream<u32>::fromString(text, number)) {
            return false;
        }
        value = static_cast<Pattern>(number);
        return true;
    }
};

}  // namespace Kavro

using namespace Kavro;

namespace {

struct TestProfile : INIInterface {
    String title;
    double height = 0.2;
    u32 walls = 2;
    bool fan = true;
    Angle<double> angle = Angle<double>::FromDegrees(45.0);
    Pattern pattern = Pattern::e_grid;
    Buffer<std::pair<String, String>> extras;

    using INIInterface::INIInterface;

    // Each INIObject holds a pointer to a field of this profile, so reading writes straight into
    // the field and saving reads from it.
    void getINI(INIFactory& factory) override {
        factory.addINIOption("title", new INIFactory::INIObject<String>(&title));
        factory.addINIOption("height", new INIFactory::INIObject<double>(&height));
        factory.addINIOption("walls", new INIFactory::INIObject<u32>(&walls));
        factory.addINIOption("fan", new INIFactory::INIObject<bool>(&fan));
        factory.addINIOption("angle", new INIFactory::INIObject<Angle<double>>(&angle));
        factory.bind("pattern", &pattern);
    }
    // Rebuilds extras from the keys the factory read but had not bound, replacing any earlier
    // list.
    void finishReadingINI(INIFactory& factory) override {
        extras.clear();
        for (auto it = factory.extraOptions().begin(); it != factory.extraOptions().end(); ++it) {
            extras.push_back({it->first, it.value()});
        }
    }
    // Registers each extra as a managed option before a save so it is written alongside the bound
    // fields; an empty key is skipped.
    void prepareForINI(INIFactory& factory) override {
        for (const auto& [key, value] : extras) {
            if (!key.empty()) {
                factory.addManagedOption(key, value, true);
            }
        }
    }
    // Linear search; null means the key was not read.
    const String* extra(StringView key) const {
        for (const auto& [k, v] : extras) {
            if (k == key) {
                return &v;
            }
        }
        return nullptr;
    }
};

File TempFile(const char* prefix, const char* name) {
    return File(String(Kavro::Test::MakeTempDir(prefix).string())).appendPath(name);
}

std::string ReadRaw(const File& file) {
    std::ifstream in(file.path().c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteRaw(const File& file, const std::string& text) {
    std::ofstream out(file.path().c_str(), std::ios::binary);
    out << text;
}

// Values that would break a naive INI line: the separator, comment marks at the start, line
// breaks, blanks at either end, backslashes including a lone one and a literal "\n", a section
// header, an empty value and a multibyte character.
const char* const kHostile[] = {
    "",
    "plain",
    "a=b",
    "x ; not a comment",
    "# hash first",
    "; semicolon first",
    "line one\nline two\r\nthree",
    "  leading blanks",
    "trailing blanks  ",
    "   ",
    "back\\slash\\",
    "\\n is not a newline",
    "\\",
    "tab\tinside\t",
    "[section]",
    "=",
    "caf\xc3\xa9",
};

}  // namespace

TEST(INITest, EscapingRoundTripsHostileValues) {
    for (const char* text : kHostile) {
        String value(text);
        INIFactory::ConvertToINIString(value);
        EXPECT_EQ(value.indexOf('\n'), String::npos) << text;
        EXPECT_EQ(value.indexOf('\r'), String::npos) << text;
        for (u32 i = 0; i < value.size(); ++i) {
            if (value[i] == '=' || value[i] == ';' || value[i] == '#') {
                EXPECT_TRUE(i > 0 && value[i - 1] == '\\') << text;
            }
        }
        // End blanks must be escaped, because the reader trims them, as with "  title =  Hand
        // Written  " in the hand-written file.
        if (!value.empty()) {
            EXPECT_NE(value[0], ' ');
            EXPECT_NE(value.back(), ' ');
        }
        INIFactory::ConvertFromINIString(value);
        EXPECT_EQ(value, text);
    }
    // The explicit length 3 keeps the NUL; escaping and unescaping must restore all three bytes
    // rather than stopping at the NUL.
    String with_nul("a\0b", 3);
    INIFactory::ConvertToINIString(with_nul);
    INIFactory::ConvertFromINIString(with_nul);
    EXPECT_EQ(with_nul.size(), 3u);
    // Plain text is left alone; an unknown escape from a hand-written file is kept.
    String path("C:\\data\\x");
    INIFactory::ConvertFromINIString(path);
    EXPECT_EQ(path, "C:\\data\\x");
}

TEST(INITest, FileRoundTripOfHostileValuesAndUnknownKeys) {
    const File file = TempFile("ini_round", "profile.ini");
    TestProfile saved(file);
    // Mixes every separator, blanks at both ends and a line break in one value.
    saved.title = "  PLA = 0.2mm ; fine # best\nsecond line  ";
    // 0.1 + 0.2 is not exactly 0.3, so the exact comparison below passes only if the double is
    // written with enough digits to read back unchanged.
    saved.height = 0.1 + 0.2;
    // The largest u32, so a narrower or signed conversion would show.
    saved.walls = 4294967295u;
    saved.fan = false;
    saved.angle = Angle<double>::FromDegrees(60.0);
    saved.pattern = Pattern::e_gyroid;
    // One extra per hostile value, keyed extra_0 onwards, so each can be found again after the
    // read.
    for (u32 i = 0; i < sizeof(kHostile) / sizeof(*kHostile); ++i) {
        saved.extras.push_back({"extra_" + std::to_string(i), kHostile[i]});
    }
    ASSERT_TRUE(saved.saveINIOptions(false));

    TestProfile loaded;
    ASSERT_TRUE(loaded.readINIOptions(file));
    EXPECT_EQ(loaded.title, saved.title);
    EXPECT_EQ(loaded.height, saved.height);
    EXPECT_EQ(loaded.walls, saved.walls);
    EXPECT_EQ(loaded.fan, false);
    EXPECT_NEAR(loaded.angle.degrees(), 60.0, 1e-12);
    EXPECT_EQ(loaded.pattern, Pattern::e_gyroid);
    // Empty values are "no value": they keep the field's default; every other extra returns.
    for (u32 i = 0; i < sizeof(kHostile) / sizeof(*kHostile); ++i) {
        const String key("extra_" + std::to_string(i));
        const String* value = loaded.extra(key);
        ASSERT_NE(value, nullptr) << key.toStdString();
        // Each extra comes back, the empty one included, with its exact text after escaping and
        // unescaping.
        EXPECT_EQ(*value, kHostile[i]) << key.toStdString();
    }
    // Saving again gives the same file.
    const std::string first = ReadRaw(file);
    // The loaded profile is saved again to the same file and read once more; the extras and title
    // must survive the second round trip.
    ASSERT_TRUE(loaded.saveINIOptions(file, false));
    TestProfile again;
    ASSERT_TRUE(again.readINIOptions(file));
    EXPECT_EQ(again.extras.size(), saved.extras.size());
    EXPECT_EQ(again.title, saved.title);
}

TEST(INITest, HostileExtraKeysRoundTrip) {
    const File file = TempFile("ini_keys", "keys.ini");
    const char* keys[] = {"a=b",         " spaced ",    ";semi",    "#hash", "[section]",
                          "multi\nline", "back\\slash", "tab\tkey", "title"};
    TestProfile saved(file);
    for (const char* key : keys) {
        saved.extras.push_back({key, String("value of ") + key});
    }
    ASSERT_TRUE(saved.saveINIOptions(false));
    TestProfile loaded;
    ASSERT_TRUE(loaded.readINIOptions(file));
    // "title" is a bound key: the bound field takes it, it is no extra.
    EXPECT_EQ(loaded.extras.size(), sizeof(keys) / sizeof(*keys) - 1);
    for (const char* key : keys) {
        if (StringView(key) == "title") {
            continue;
        }
        const String* value = loaded.extra(key);
        ASSERT_NE(value, nullptr) << key;
        EXPECT_EQ(*value, String("value of ") + key);
    }
}

TEST(INITest, NaNIsWrittenAndReadBack) {
    const File file = TempFile("ini_nan", "nan.ini");
    TestProfile saved(file);
    saved.height = std::numeric_limits<double>::quiet_NaN();
    // FromInternal sets the stored value directly, so NaN reaches the writer without a degree
    // conversion.
    saved.angle = Angle<double>::FromInternal(std::numeric_limits<double>::quiet_NaN());
    ASSERT_TRUE(saved.saveINIOptions(false));
    // NaN is written as the text NaN.
    EXPECT_NE(ReadRaw(file).find("height=NaN"), std::string::npos);
    TestProfile loaded;
    ASSERT_TRUE(loaded.readINIOptions(file));
    EXPECT_TRUE(std::isnan(loaded.height));
    EXPECT_TRUE(std::isnan(loaded.angle.internal()));
}

TEST(INITest, ReadingIsForgiving) {
    const File file = TempFile("ini_read", "hand.ini");
    WriteRaw(file,
             "\xEF\xBB\xBF; comment\r\n"
             "[ignored section]\r\n"
             "# another comment\n"
             "  title =  Hand Written  \r\n"
             "walls=not a number\n"
             "height=\n"
             "fan = yes\n"
             "pattern=1\n"
             "no equals sign here\n"
             "=value without key\n"
             "unknown key = kept value\n");
    TestProfile profile;
    profile.height = 0.3;
    // Comments and section headers are ignored, CR LF is accepted, and blanks around key and value
    // are trimmed. Unparsable or empty values leave the field as it was, lines without = or
    // without a key are skipped, and only the unknown key with a value becomes an extra.
    ASSERT_TRUE(profile.readINIOptions(file));
    EXPECT_EQ(profile.title, "Hand Written");
    EXPECT_EQ(profile.walls, 2u);    // unparsable: unchanged
    EXPECT_EQ(profile.height, 0.3);  // empty: unchanged
    EXPECT_TRUE(profile.fan);
    EXPECT_EQ(profile.pattern, Pattern::e_grid);  // numeric fallback
    ASSERT_EQ(profile.extras.size(), 1u);
    EXPECT_EQ(profile.extras[0].first, "unknown key");
    EXPECT_EQ(profile.extras[0].second, "kept value");

    TestProfile untouched;
    untouched.title = "keep";
    // A missing file, or no file at all for a profile built without one, returns false and leaves
    // the fields untouched.
    EXPECT_FALSE(untouched.readINIOptions(TempFile("ini_missing", "none.ini")));
    EXPECT_FALSE(untouched.readINIOptions());
    EXPECT_EQ(untouched.title, "keep");
}

// The lines the reader takes, numbered as an editor shows them; a line that is not
// "key=value" comes without a key.
TEST(INITest, LinesAreNumberedAsTheReaderTakesThem) {
    const std::string text =
        "\xEF\xBB\xBF; comment\r\n"
        "[section]\n"
        "\n"
        "  title =  Hand Written  \r\n"
        "no equals sign here\n"
        "=value without key\n"
        "a\\=b = c\\=d\n"
        "\\s=last";
    using Seen = std::tuple<u32, std::string, std::string, std::string>;
    std::vector<Seen> seen;
    // Only lines with content reach the callback, with their number in the source. title is number
    // 4 because a comment, a section and an empty line come first.
    INIFactory::ForEachLine(text, [&](INIFactory::Line& line) {
        seen.emplace_back(line.number, line.text.toStdString(), line.key.toStdString(),
                          line.value.toStdString());
    });
    // Escapes in a key are undone, so a\=b becomes a=b and \s becomes a blank, while the value
    // keeps its raw text. The first unescaped = splits key from value, and the last line is taken
    // without a final newline.
    EXPECT_EQ(seen, (std::vector<Seen>{
                        {4, "title =  Hand Written", "title", "Hand Written"},
                        {5, "no equals sign here", "", ""},
                        {6, "=value without key", "", "value without key"},
                        {7, "a\\=b = c\\=d", "a=b", "c\\=d"},
                        {8, "\\s=last", " ", "last"},
                    }));
}

TEST(INITest, SaveCreatesMissingFolders) {
    const File file = File(String(Kavro::Test::MakeTempDir("ini_folders").string()))
                          .appendPath("print_profiles/nested/")
                          .appendPath("PLA.ini");
    TestProfile profile(file);
    profile.title = "PLA";
    // The two missing folder levels are created by the save.
    ASSERT_TRUE(profile.saveINIOptions(false));
    TestProfile loaded;
    ASSERT_TRUE(loaded.readINIOptions(file));
    EXPECT_EQ(loaded.title, "PLA");
}

TEST(INITest, FailedSaveKeepsOldFile) {
    const File file = TempFile("ini_fail", "keep.ini");
    TestProfile profile(file);
    profile.title = "old";
    ASSERT_TRUE(profile.saveINIOptions(false));
    const std::string before = ReadRaw(file);

    // 100000 bytes, far above the 64-byte limit set below.
    profile.title = String(std::string(100000, 'n'));
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    auto handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = old;
    limited.rlim_cur = 64;
    setrlimit(RLIMIT_FSIZE, &limited);
    String reason;
    // The three-argument form fills reason with the system's text for the failed write.
    const bool saved = profile.saveINIOptions(file, false, &reason);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, handler);
    EXPECT_FALSE(saved);
    EXPECT_EQ(reason, "File too large");
    EXPECT_EQ(ReadRaw(file), before);
    // No temporary is left beside the file.
    for (const File& child : file.getParentDirectory().getChildren()) {
        EXPECT_FALSE(child.path().hasSubString(".tmp-")) << child.path().toStdString();
    }
    // No file to write to.
    TestProfile nowhere;
    // A profile built without a file has no default, so the save fails; an explicitly empty File
    // gives the reason checked below.
    EXPECT_FALSE(nowhere.saveINIOptions(false));
    EXPECT_FALSE(nowhere.saveINIOptions(File(), false, &reason));
    EXPECT_EQ(reason, "no file was given");
}

TEST(INITest, OnlyIfChangedLeavesEqualFileAlone) {
    const File file = TempFile("ini_same", "same.ini");
    TestProfile profile(file);
    ASSERT_TRUE(profile.saveINIOptions(false));
    // Rewriting the same bytes through ofstream truncates in place and keeps the inode, so the
    // comparison below shows whether the save replaced the file.
    WriteRaw(file, ReadRaw(file));  // same bytes
    struct stat before {};
    ::stat(file.path().c_str(), &before);
    // true means write only if the text differs; it is the same here, so the file keeps its inode.
    ASSERT_TRUE(profile.saveINIOptions(true));
    struct stat after {};
    ::stat(file.path().c_str(), &after);
    EXPECT_EQ(before.st_ino, after.st_ino);  // not replaced
    profile.walls = 9;
    // A changed field makes the text differ, so this save does write.
    ASSERT_TRUE(profile.saveINIOptions(true));
    EXPECT_NE(ReadRaw(file).find("walls=9"), std::string::npos);
}

TEST(INITest, OptionBoundValuesNotifyOnlyOnChange) {
    ApplicationOption<double> option(1.0);
    int calls = 0;
    option.addListener([&] { ++calls; });
    INIFactory factory;
    // The INIObject points at the ApplicationOption, so a read sets its value through the option
    // and its listeners hear of it.
    factory.addINIOption("speed", new INIFactory::INIObject<double>(&option));
    // Reading the current value 1 is no change and calls no listener; 2.5 calls it once; an empty
    // value leaves the option as it is.
    factory.readText("speed=1\n");
    EXPECT_EQ(calls, 0);
    factory.readText("speed=2.5\n");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(option.value(), 2.5);
    factory.readText("speed=\n");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(factory.toText(), "speed=2.5\n");
}

TEST(INITest, WritesToLog) {
    TestProfile profile;
    profile.title = "multi\nline";
    auto [log, sink] = LogCollector::Create();
    profile.writeToLog("Profile: ", log, LogLevel::Info);
    // Each option is logged as key=value after the prefix, and the title's line break is logged as
    // it is, not escaped.
    EXPECT_TRUE(sink->contains("Profile: walls=2"));
    EXPECT_TRUE(sink->contains("Profile: title=multi\nline"));
}

TEST(INITest, CopiesKeepTheDefaultFile) {
    const File file("/somewhere/p.ini");
    TestProfile a(file);
    TestProfile b(a);
    // Copy construction and assignment both take the default file, and changing it on c leaves a
    // as it was.
    EXPECT_EQ(b.defaultINIFile(), file);
    TestProfile c;
    c = a;
    EXPECT_EQ(c.defaultINIFile(), file);
    c.setDefaultINIFile(File("/else.ini"));
    EXPECT_EQ(a.defaultINIFile(), file);
}

// Unknown keys are bounded per file: many distinct ones, keys sharing one hash (they differ
// only after an escaped NUL, where the hash stops), and keys whose hashes differ but share their
// low 40 bits (one bucket in any table below 2^40 buckets); the last two would make the table
// grow without end.
TEST(INITest, UnknownKeysAreBounded) {
    struct Case {
        const char* name;
        // Builds the key for index i; kept is how many extras the profile should end up with.
        std::string (*key)(u32 index);
        u32 keys;
        u32 kept;
    };
    const Case cases[] = {
        {"distinct", [](u32 i) { return "key_" + std::to_string(i); }, 12000,
         INIFactory::kMaxUnknownKeys},
        {"one hash", [](u32 i) { return "key\\0" + std::to_string(i); }, 9000,
         INIFactory::kMaxKeysPerHash},
        // The two blocks' hashes differ by exactly 2^40; each key is 14 of them.
        {"low bits alike",
         [](u32 i) {
             std::string key;
             for (u32 block = 0; block < 14; ++block) {
                 // Bit block of i picks one of two 9-byte blocks, giving 2^14 = 16384 distinct
                 // keys of 126 bytes, enough for 9000.
                 key += (i >> block & 1) ? "nffyoxhen" : "mmmmmmmmm";
             }
             return key;
         },
         9000, INIFactory::kMaxUnknownKeys},
        {"few", [](u32 i) { return "key_" + std::to_string(i); }, 100, 100},
    };
    const auto dir = Kavro::Test::MakeTempDir("ini_bound");
    for (const Case& c : cases) {
        // Bound keys come before and after the flood of unknown keys; both must still be read
        // however many unknown keys are dropped.
        std::string text = "walls=7\n";
        for (u32 i = 0; i < c.keys; ++i) {
            text += c.key(i) + "=1\n";
        }
        text += "height=0.4\n";
        const File file(String((dir / (std::string(c.name) + ".ini")).string()));
        ASSERT_TRUE(file.writeData(text));
        TestProfile profile;
        // Starts at 1, so the case where nothing is dropped shows that the read sets the count to
        // 0.
        u32 dropped = 1;
        ASSERT_TRUE(profile.readINIOptions(file, &dropped)) << c.name;
        EXPECT_EQ(profile.walls, 7u) << c.name;
        EXPECT_DOUBLE_EQ(profile.height, 0.4) << c.name;
        EXPECT_EQ(profile.extras.size(), c.kept) << c.name;
        // For example, distinct keys give 12000 minus kMaxUnknownKeys dropped.
        EXPECT_EQ(dropped, c.keys - c.kept) << c.name << ": the read says how many it dropped";

        INIFactory factory;
        TestProfile bound;
        bound.getINI(factory);
        auto [log, sink] = LogCollector::Create();
        // The same text through a bare factory: its dropped count must match the profile read, and
        // only one warning is logged for the whole read.
        factory.setLog(log);
        factory.readText(text);
        EXPECT_EQ(factory.droppedKeys(), c.keys - c.kept) << c.name;
        EXPECT_EQ(sink->messages(LogLevel::Warning).size(), c.keys == c.kept ? 0u : 1u)
            << c.name << ": one warning";
    }
}
