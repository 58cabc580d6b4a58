#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>
#include <string>

#include "CatalogTestSupport.h"
#include "TestSupport/OtherUser.h"

using namespace Kavro;
using namespace Kavro::Test;

namespace {

class UserProfileStoreTest : public CatalogFixture {
protected:
    fs::path Prints() const { return root / "settings/print_profiles"; }
    fs::path Printers() const { return root / "settings/printer_profiles"; }
};

std::string Repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

}  // namespace

TEST_F(UserProfileStoreTest, PrintProfilesRoundTrip) {
    EXPECT_TRUE(PrintProfileCatalog::Prints().empty());  // no folder yet
    PrintProfile fine("Fine");
    fine.layer_height = 0.0001;
    fine.wall_line_count = 5;
    ASSERT_TRUE(PrintProfileCatalog::SavePrint(fine));
    ASSERT_EQ(PrintProfileCatalog::Prints().size(), 1u);
    EXPECT_EQ(PrintProfileCatalog::Prints()[0].title, "Fine");

    PrintProfile loaded;
    ASSERT_TRUE(PrintProfileCatalog::LoadPrint("Fine", loaded));
    EXPECT_EQ(loaded.layer_height, 0.0001);
    EXPECT_EQ(loaded.wall_line_count, 5u);
    EXPECT_FALSE(PrintProfileCatalog::LoadPrint("Missing", loaded));

    ASSERT_TRUE(PrintProfileCatalog::DeletePrint("Fine"));
    EXPECT_TRUE(PrintProfileCatalog::Prints().empty());
    EXPECT_FALSE(PrintProfileCatalog::DeletePrint("Fine"));
    EXPECT_EQ(log->count(LogLevel::Error, "Fine.ini"), 1);

    PrintProfile untitled;
    EXPECT_FALSE(PrintProfileCatalog::SavePrint(untitled));
    EXPECT_EQ(log->count(LogLevel::Error, "no title"), 1);
}

TEST_F(UserProfileStoreTest, TitlesSharingAFileDoNotOverwriteEachOther) {
    PrintProfile first("a b");
    first.layer_height = 0.0001;
    ASSERT_TRUE(PrintProfileCatalog::SavePrint(first));
    for (const char* other : {"a/b", "a_b"}) {
        PrintProfile second(other);
        second.layer_height = 0.0003;
        EXPECT_FALSE(PrintProfileCatalog::SavePrint(second)) << other;
        PrintProfile loaded;
        EXPECT_FALSE(PrintProfileCatalog::LoadPrint(other, loaded)) << other;
        EXPECT_FALSE(PrintProfileCatalog::DeletePrint(other)) << other;
    }
    EXPECT_EQ(log->count(LogLevel::Error, "holds another profile"), 4);
    PrintProfile loaded;
    ASSERT_TRUE(PrintProfileCatalog::LoadPrint("a b", loaded));
    EXPECT_EQ(loaded.layer_height, 0.0001);

    // An untitled file is listed under its file name and belongs to any title.
    ASSERT_EQ(PrintProfileCatalog::Prints().size(), 1u);
    WriteText(Prints() / "untitled.ini", "layer_height=0.25\n");
    ASSERT_EQ(PrintProfileCatalog::Prints().size(), 1u);  // the list is read once
    PrintProfile changed("a b");
    ASSERT_TRUE(PrintProfileCatalog::SavePrint(changed));
    ASSERT_EQ(PrintProfileCatalog::Prints().size(), 2u);
    EXPECT_EQ(PrintProfileCatalog::Prints()[1].title, "untitled");
    EXPECT_TRUE(PrintProfileCatalog::LoadPrint("untitled", loaded));
}

TEST_F(UserProfileStoreTest, PrinterProfilesRoundTrip) {
    PrinterProfile mine("My Printer");
    mine.machine_width = 0.3;
    ASSERT_TRUE(PrintProfileCatalog::SavePrinter(mine));
    PrinterProfile loaded;
    ASSERT_TRUE(PrintProfileCatalog::LoadPrinter(StringView("My Printer"), loaded));
    EXPECT_EQ(loaded.machine_width, 0.3);
    PrinterProfile untitled;
    EXPECT_FALSE(PrintProfileCatalog::SavePrinter(untitled));
    EXPECT_TRUE(PrintProfileCatalog::DeletePrinter("My Printer"));
    EXPECT_FALSE(PrintProfileCatalog::LoadPrinter(StringView("My Printer"), loaded));

    // An unreadable file is skipped with a warning, as a user without root's rights finds it.
    WriteText(Printers() / "broken.ini", "title=Broken\n");
    fs::permissions(Printers() / "broken.ini", fs::perms::none);
    OpenToOtherUser(Printers());
    {
        AsOtherUser other;
        EXPECT_TRUE(PrintProfileCatalog::Printers().empty());
    }
    EXPECT_EQ(log->count(LogLevel::Warning, "broken.ini"), 1);
}

// Damaged or unreadable profile files are each named once in the log, with what is wrong, when
// the profiles are read (also read again); the others read as ever, and no file is rewritten.
TEST_F(UserProfileStoreTest, DamagedFilesAreNamedOnce) {
    const struct {
        fs::path file;
        std::string text;
        const char* listed;  // the title it is listed under; null: left out
        std::vector<std::string> said;
    } files[] = {
        {Prints() / "Fine.ini",
         "title=Fine\nlayer_hei",
         "Fine",
         {"Fine.ini\" is damaged: line 2, \"layer_hei\", is not \"key=value\" (the file may "
          "be cut off)"}},
        {Prints() / "Odd.ini",
         "title=Odd\nseam_position=e_nowhere\nretraction_enable=maybe\nwall_line_count=-1\n",
         "Odd",
         {"\"seam_position\", \"e_nowhere\", is not one of its names",
          "\"retraction_enable\", \"maybe\", is neither true nor false",
          "\"wall_line_count\", \"-1\", is not a number"}},
        {Prints() / "Good.ini", "title=Good\n; a comment\n\nlayer_height=0.0001\n", "Good", {}},
        // A line quoted in part is cut between its letters ("\xC3\xA4" is one).
        {Prints() / "Long.ini",
         "title=Long\nx" + Repeated("\xC3\xA4", 25),
         "Long",
         {"line 2, \"x" + Repeated("\xC3\xA4", 19) + "...\", is not \"key=value\""}},
        {Printers() / "Empty.ini", "", "Empty", {"Empty.ini\" is damaged: it holds no values"}},
        {Printers() / "Wide.ini",
         "title=Wide\nmachine_width=abc\nmachine_depth=0.3\n",
         "Wide",
         {"Wide.ini\" is damaged: the value of \"machine_width\", \"abc\", is not a number"}},
        {Printers() / "Locked.ini",
         "title=Locked\n",
         nullptr,
         {"Locked.ini\": it cannot be read (Permission denied)"}},
        {Printers() / "Plain.ini", "title=Plain\nmachine_width=0.3\n", "Plain", {}},
    };
    for (const auto& f : files) {
        WriteText(f.file, f.text);
    }
    fs::permissions(Printers() / "Locked.ini", fs::perms::none);
    OpenToOtherUser(Printers());
    OpenToOtherUser(Prints());

    const auto titles = [](const auto& list) {
        std::set<std::string> out;
        for (const auto& item : list) {
            out.insert(item.title.toStdString());
        }
        return out;
    };
    {
        AsOtherUser other;
        for (int read = 0; read < 3; ++read) {
            SCOPED_TRACE(read);
            PrintProfileCatalog::Rebuild(File());  // the printers and the print list read again
            EXPECT_EQ(titles(PrintProfileCatalog::Printers()),
                      std::set<std::string>({"Empty", "Plain", "Wide"}));
            EXPECT_EQ(titles(PrintProfileCatalog::Prints()),
                      std::set<std::string>({"Fine", "Good", "Long", "Odd"}));
            PrinterProfile wide;
            EXPECT_TRUE(PrintProfileCatalog::LoadPrinter(StringView("Wide"), wide));
            EXPECT_DOUBLE_EQ(wide.machine_depth, 0.3);
        }
    }
    for (const auto& f : files) {
        SCOPED_TRACE(f.file.filename().string());
        const std::string name = f.file.filename().string();
        EXPECT_EQ(log->count(LogLevel::Warning, "/" + name + "\""), f.said.empty() ? 0 : 1);
        for (const std::string& part : f.said) {
            EXPECT_EQ(log->count(LogLevel::Warning, part), 1) << part;
        }
        if (f.listed) {
            EXPECT_EQ(ReadText(f.file), f.text) << "never rewritten";
        }
    }
    EXPECT_EQ(PrintProfileCatalog::Prints()[0].layer_height, PrintProfile().layer_height);

    // A damaged file changed is named again.
    WriteText(Printers() / "Wide.ini", "title=Wide\nmachine_width=0.2\nmachine_height=tall\n");
    PrintProfileCatalog::Rebuild(File());
    PrintProfileCatalog::Printers();
    EXPECT_EQ(log->count(LogLevel::Warning, "\"machine_height\", \"tall\", is not a number"), 1);
}

// Hostile profile files read as the program reads them: the check judges the value the reader
// keeps (the last one that is not empty; an enumeration by its names), names at most five
// problems and counts the rest, and keys that share one hash (it stops at a zero byte) cost it
// no table that grows with them.
TEST_F(UserProfileStoreTest, HostileFilesAreNamedAsTheReaderKeepsThem) {
    // 10000 keys of a zero byte (raw or escaped) and three letters, then one bad value.
    const auto same_hash = [](const std::string& title, const std::string& zero) {
        std::string text = "title=" + title + "\n";
        for (int i = 0; i < 10000; ++i) {
            text += zero + char('a' + i / 676 % 26) + char('a' + i / 26 % 26) + char('a' + i % 26) +
                    "=1\n";
        }
        return text + "machine_width=abc\n";
    };
    std::string cut = "title=Cut\n";
    for (int i = 0; i < 20; ++i) {
        cut += "cut off " + std::to_string(i) + "\n";
    }
    cut += "machine_height=tall\n";
    // Six problems: five named, one counted.
    std::string six = "title=Six\n";
    for (int i = 0; i < 5; ++i) {
        six += "cut off " + std::to_string(i) + "\n";
    }
    six += "machine_height=tall\n";
    const struct {
        fs::path file;
        std::string text;
        std::string said;  // what follows "is damaged: "; empty: nothing is named
    } cases[] = {
        // Of the 10000 keys that share a hash, 256 are kept.
        {Printers() / "RawZero.ini", same_hash("RawZero", std::string(1, '\0')),
         "the value of \"machine_width\", \"abc\", is not a number; 9744 keys are not kept: a "
         "profile keeps only so many keys that it does not use, and a save writes the profile "
         "without them"},
        {Printers() / "EscapedZero.ini", same_hash("EscapedZero", "\\0"),
         "the value of \"machine_width\", \"abc\", is not a number; 9744 keys are not kept: a "
         "profile keeps only so many keys that it does not use, and a save writes the profile "
         "without them"},
        {Printers() / "Cut.ini", cut,
         "line 2, \"cut off 0\", is not \"key=value\" (the file may be cut off); line 3, \"cut "
         "off 1\", is not \"key=value\" (the file may be cut off); line 4, \"cut off 2\", is not "
         "\"key=value\" (the file may be cut off); line 5, \"cut off 3\", is not \"key=value\" "
         "(the file may be cut off); line 6, \"cut off 4\", is not \"key=value\" (the file may "
         "be cut off); 16 more such problems"},
        {Printers() / "Six.ini", six,
         "line 2, \"cut off 0\", is not \"key=value\" (the file may be cut off); line 3, \"cut "
         "off 1\", is not \"key=value\" (the file may be cut off); line 4, \"cut off 2\", is not "
         "\"key=value\" (the file may be cut off); line 5, \"cut off 3\", is not \"key=value\" "
         "(the file may be cut off); line 6, \"cut off 4\", is not \"key=value\" (the file may "
         "be cut off); 1 more such problem"},
        {Prints() / "Support.ini", "title=Support\nsupport_type=6\nadhesion_type=e_brim\n",
         "the value of \"support_type\", \"6\", is not one of its names"},
        {Prints() / "Pattern.ini", "title=Pattern\ninfill_pattern=e_gyroid\ninfill_pattern=99\n",
         "the value of \"infill_pattern\", \"99\", is not one of its names"},
        {Printers() / "Emptied.ini", "title=Emptied\nmachine_width=0-\nmachine_width=\n",
         "the value of \"machine_width\", \"0-\", is not a number"},
        {Printers() / "Comments.ini", "; only\n# comments\n", "it holds no values (it is empty)"},
        // What the reader keeps is sound: nothing is named.
        {Printers() / "Mended.ini", "title=Mended\nmachine_width=0-\nmachine_width=0.3\n", ""},
        {Prints() / "Numbered.ini", "title=Numbered\nsupport_type=2\nsupport_type=\n", ""},
        {Printers() / "Unbound.ini", "foo=bar\n", ""},
    };
    for (const auto& c : cases) {
        WriteText(c.file, c.text);
    }
    std::set<std::string> printers;
    for (const PrinterIndexEntry& entry : PrintProfileCatalog::Printers()) {
        printers.insert(entry.title.toStdString());
    }
    EXPECT_EQ(printers, std::set<std::string>({"Comments", "Cut", "Emptied", "EscapedZero",
                                               "Mended", "RawZero", "Six", "Unbound"}));
    EXPECT_EQ(PrintProfileCatalog::Prints().size(), 3u);
    PrinterProfile emptied;
    ASSERT_TRUE(PrintProfileCatalog::LoadPrinter(StringView("Emptied"), emptied));
    EXPECT_TRUE(std::isnan(emptied.machine_width)) << "what the reader keeps";

    for (const auto& c : cases) {
        const std::string name = c.file.filename().string();
        SCOPED_TRACE(name);
        EXPECT_EQ(log->count(LogLevel::Warning, "/" + name + "\""), c.said.empty() ? 0 : 1);
        if (!c.said.empty()) {
            EXPECT_EQ(log->count(LogLevel::Warning, "/" + name + "\" is damaged: " + c.said +
                                                        ". The rest of it is used"),
                      1);
        }
    }
}

// Keys the reader does not keep (a file keeps only so many unknown keys, and only so many that
// share one hash) are named with the file's other problems: once per version of the file,
// whichever road reads it. A save then writes what was kept, and the saved file is not named.
TEST_F(UserProfileStoreTest, KeysTheReaderDoesNotKeepAreNamedOnce) {
    using Key = std::string (*)(int);
    const Key distinct = [](int i) { return "k" + std::to_string(i); };
    // A zero byte and six digits: the hash stops at the zero byte.
    const Key same_hash = [](int i) {
        return std::string(1, '\0') + std::to_string(1000000 + i).substr(1);
    };
    const std::string them =
        " not kept: a profile keeps only so many keys that it does not use, and a save writes "
        "the profile without them";
    const struct {
        bool printer;
        Key key;
        int keys;
        int kept;
        std::string said;  // what follows "is damaged: "
    } cases[] = {
        {true, distinct, 20000, 8192, "11808 keys are" + them},
        {true, same_hash, 200000, 256, "199744 keys are" + them},
        {false, distinct, 20000, 8192, "11808 keys are" + them},
        {false, same_hash, 200000, 256, "199744 keys are" + them},
        {false, distinct, 8193, 8192,
         "1 key is not kept: a profile keeps only so many keys that it does not use, and a save "
         "writes the profile without it"},
    };
    for (size_t n = 0; n < std::size(cases); ++n) {
        const auto& c = cases[n];
        const std::string title = "Many" + std::to_string(n);
        const fs::path file = (c.printer ? Printers() : Prints()) / (title + ".ini");
        SCOPED_TRACE(file.filename().string());
        std::string text = "title=" + title + "\n";
        for (int i = 0; i < c.keys; ++i) {
            text += c.key(i) + "=1\n";
        }
        WriteText(file, text);

        // Every road that reads the file: the printer index, by title, by entry, by id; the
        // print list and by title.
        const auto read = [&] {
            PrintProfileCatalog::Rebuild(File());
            if (c.printer) {
                const u32 id = PrintProfileCatalog::FindPrinterIdByTitle(title);
                ASSERT_NE(PrintProfileCatalog::FindPrinter(id), nullptr);
                PrinterProfile by_title;
                PrinterProfile by_entry;
                EXPECT_TRUE(PrintProfileCatalog::LoadPrinter(StringView(title), by_title));
                EXPECT_TRUE(PrintProfileCatalog::LoadPrinter(*PrintProfileCatalog::FindPrinter(id),
                                                             by_entry));
                bool loaded = false;
                PrintProfileCatalog::LoadPrinter(
                    id, [&](bool ok, const PrinterProfile&) { loaded = ok; });
                EXPECT_TRUE(loaded);
            } else {
                EXPECT_EQ(PrintProfileCatalog::Prints().size(), 1u);
                PrintProfile by_title;
                EXPECT_TRUE(PrintProfileCatalog::LoadPrint(title, by_title));
            }
        };
        const std::string named = "/" + file.filename().string() + "\"";
        const std::string message = named + " is damaged: " + c.said + ". The rest of it is used";
        read();
        read();
        EXPECT_EQ(log->count(LogLevel::Warning, named), 1);
        EXPECT_EQ(log->count(LogLevel::Warning, message), 1);

        // Another version of the file is named again.
        WriteText(file, text + "; changed\n");
        read();
        EXPECT_EQ(log->count(LogLevel::Warning, message), 2);

        // Saved unchanged: the title, the fields and the kept keys, one line each.
        if (c.printer) {
            PrinterProfile profile;
            ASSERT_TRUE(PrintProfileCatalog::LoadPrinter(StringView(title), profile));
            ASSERT_TRUE(PrintProfileCatalog::SavePrinter(profile));
        } else {
            PrintProfile profile;
            ASSERT_TRUE(PrintProfileCatalog::LoadPrint(title, profile));
            ASSERT_TRUE(PrintProfileCatalog::SavePrint(profile));
        }
        const std::string saved = ReadText(file);
        EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), c.kept + (c.printer ? 23 : 50));
        EXPECT_EQ(saved.find("title=" + title + "\n"), 0u);
        read();
        EXPECT_EQ(log->count(LogLevel::Warning, named), 2) << "the saved file is not named";
        fs::remove(file);
    }
}
