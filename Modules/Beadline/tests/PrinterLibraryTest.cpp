/*
 * Tests PrintProfileCatalog: parsing the tab-separated printer index and the sectioned .def files,
 * merging saved user printers into the index, loading printers, prints and filaments from local
 * files and its caches, and fetching them from a served copy of the bundled profiles. Answers
 * collects the callback of one asynchronous load and lets a test wait for it; local loads are
 * checked to answer before returning, served ones are awaited. WriteIndexAndDefinitions builds the
 * four-printer index and one .def per printer from the files present, for the local library and
 * for the server's folder alike. Server tests download through ResourceResolver and the
 * KAVRO_RESOURCE_SERVER variable, then check what is left on disk.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <set>
#include <string>

#include "CatalogTestSupport.h"
#include "Plintor/ResourceResolver.h"
#include "Plintor/ThreadFunctions.h"
#include "TestSupport/HttpServer.h"

using namespace Kavro;
using namespace Kavro::Test;
using namespace std::chrono_literals;

namespace {

// The answers of one asynchronous call.
template <class Value>
struct Answers {
    std::mutex mutex;
    std::condition_variable cv;
    // calls counts callbacks so tests can check that a load answers exactly once; ok and value
    // hold the last answer.
    int calls = 0;
    bool ok = false;
    Value value{};

    // The lambda captures this, so the Answers must stay alive until the load it was given to has
    // answered.
    auto callback() {
        return [this](bool result, const Value& v) {
            std::lock_guard lock(mutex);
            ++calls;
            ok = result;
            value = v;
            cv.notify_all();
        };
    }
    // Waits up to 30 seconds for the first callback and returns false on timeout, which the tests
    // assert.
    bool wait() {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, 30s, [&] { return calls > 0; });
    }
};

// "printers.idx" and one ".def" per printer for the data set, written into `folder`.
void WriteIndexAndDefinitions(const fs::path& folder) {
    // Ids 0 to 2 share the DeltaMaker vendor and 3 is Cubicon; the first line starts with # as a
    // comment.
    WriteText(folder / "printers.idx",
              "# id\ttitle\tvendor\tdetail\n"
              "0\tDeltaMaker 2\tDeltaMaker\tdelta\n"
              "1\tDeltaMaker 2T\tDeltaMaker\tdelta\n"
              "2\tDeltaMaker 2XT\tDeltaMaker\tdelta\n"
              "3\tCubicon xCeler-I\tCubicon\t\n");
    // Lists one vendor subfolder's file names sorted through a std::set, one per line, because
    // directory_iterator gives no fixed order and the .def text should not change between runs.
    const auto list = [&](const std::string& vendor, const char* sub) {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder / vendor / sub)) {
            names.insert(entry.path().filename().string());
        }
        std::string text;
        for (const std::string& name : names) {
            text += name + "\n";
        }
        return text;
    };
    // Each printer's .def lists every machine, filament and process file of its vendor under the
    // three section headers.
    for (int id = 0; id < 4; ++id) {
        const std::string vendor = id < 3 ? "DeltaMaker" : "Cubicon";
        WriteText(folder / (std::to_string(id) + ".def"),
                  "[machine]\n" + list(vendor, "machine") + "[filaments]\n" +
                      list(vendor, "filament") + "[processes]\n" + list(vendor, "process"));
    }
}

class PrinterLibraryTest : public CatalogFixture {
protected:
    File IndexFile() const { return File(String((library / "printers.idx").string())); }
    void TearDown() override {
        // Waits for pending worker tasks before the catalog fixture is torn down, so no load still
        // touches its folders.
        ThreadFunctions::WaitForIdle();
        CatalogFixture::TearDown();
    }
    // No file of the library is a left-over download.
    void ExpectNoPartialFiles() const {
        // Fails on any file under resources with ".download-" in its name; passing an error code
        // makes a missing folder end the scan instead of throwing.
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(resources, ec);
             it != fs::recursive_directory_iterator(); ++it) {
            EXPECT_EQ(it->path().filename().string().find(".download-"), std::string::npos)
                << it->path();
        }
    }
};

}  // namespace

TEST_F(PrinterLibraryTest, IndexLines) {
    // Accepted ids set the size to the highest one plus one, eight slots here from id 7; absent or
    // refused ids such as 4 leave empty slots. The trailing CR and the fifth field are dropped,
    // and the refused lines are counted in one warning.
    WriteText(library / "printers.idx",
              "#12\tComment\tV\td\n"
              "\r\n"
              "3\tThree\tV\tdetail\r\n"
              "7\tSeven\tV\t\tfifth\n"
              "5\tFive\tV\n"
              "abc\tA\tV\td\n"
              "-1\tB\tV\td\n"
              "99999999999\tC\tV\td\n"
              "4294967295\tD\tV\td\n"
              "1000001\tE\tV\td\n"
              "4000000000\tF\tV\td\n"
              "8\t\xff\xfe\tV\td\n"
              "9\tNine\t..\td\n"
              "10\tTen\ta/b\td\n"
              "11\t\tV\td\n");
    const Buffer<PrinterIndexEntry>& index = PrintProfileCatalog::Printers();
    ASSERT_EQ(index.size(), 8u);
    EXPECT_EQ(index[3].title, "Three");
    EXPECT_EQ(index[3].detail, "detail");
    EXPECT_EQ(index[3].id, 3u);
    EXPECT_EQ(index[7].title, "Seven");
    EXPECT_EQ(index[7].detail, "");
    EXPECT_EQ(index[4].id, PrinterIndexEntry::kNoID);
    EXPECT_EQ(PrintProfileCatalog::FindPrinter(4), nullptr);
    EXPECT_EQ(PrintProfileCatalog::FindPrinter(8), nullptr);
    EXPECT_EQ(PrintProfileCatalog::FindPrinter(7)->title, "Seven");
    EXPECT_EQ(log->count(LogLevel::Warning, "11 lines"), 1);

    // An id allowed by itself but far beyond the lines: refused and named, no million slots.
    log->clear();
    WriteText(library / "far.idx", "0\tZero\tV\td\n1000000\tFar\tV\td\n");
    PrintProfileCatalog::Rebuild(File(String((library / "far.idx").string())));
    EXPECT_EQ(PrintProfileCatalog::Printers().size(), 1u);
    // The refused printer cannot be found by title either.
    EXPECT_EQ(PrintProfileCatalog::FindPrinterIdByTitle("Far"), PrinterIndexEntry::kNoID);
    EXPECT_EQ(log->count(LogLevel::Warning, "id 1000000"), 1);

    // Lines, but none accepted: one empty slot. Too large: refused.
    WriteText(library / "other.idx", "# only a comment\n5\tFive\n");
    PrintProfileCatalog::Rebuild(File(String((library / "other.idx").string())));
    EXPECT_EQ(PrintProfileCatalog::Printers().size(), 1u);
    // 100 << 20 bytes is 100 MiB, above the 16 MiB the warning names, so the whole file is refused
    // and the index becomes empty.
    fs::resize_file(library / "other.idx", 100u << 20);
    PrintProfileCatalog::Rebuild(File(String((library / "other.idx").string())));
    EXPECT_TRUE(PrintProfileCatalog::Printers().empty());
    EXPECT_EQ(log->count(LogLevel::Warning, "larger than 16 MiB"), 1);
}

TEST_F(PrinterLibraryTest, DefinitionSections) {
    // Lines before any header and sections with other names are ignored, blank lines and a
    // trailing CR are dropped, bed paths that climb with .. or name a subfolder are left out, and
    // duplicates are kept.
    const PrinterDefBundle bundle = PrintProfileCatalog::ParsePrinterDef(
        "before.json\n[machine]\nm1.json\r\nm2.json\n\n[other]\nx.json\n[bed]\nb.stl\n"
        "../up.stl\nsub/b.png\n[filaments]\n[processes]\np.json\np.json\n");
    EXPECT_EQ(bundle.machineFiles, (Buffer<String>{"m1.json", "m2.json"}));
    EXPECT_EQ(bundle.bedFiles, Buffer<String>{"b.stl"});
    EXPECT_TRUE(bundle.filamentFiles.empty());
    EXPECT_EQ(bundle.processFiles, (Buffer<String>{"p.json", "p.json"}));
}

TEST_F(PrinterLibraryTest, UserPrintersFollowTheLibraryAndHideItsPrinterOfTheSameTitle) {
    WriteText(library / "printers.idx", "7\tSeven\tV\td\n");
    PrinterProfile mine("Seven");
    // SavePrinter writes the profile under settings/printer_profiles as Seven.ini, which the order
    // note below relies on.
    ASSERT_TRUE(PrintProfileCatalog::SavePrinter(mine));
    // A file whose name is not the one its title gives is read all the same.
    WriteText(root / "settings/printer_profiles/odd name.ini", "title=My Printer\nvendor=Me\n");
    const Buffer<PrinterIndexEntry>& index = PrintProfileCatalog::Printers();
    // Eight library slots from id 7, then the two user printers at 8 and 9.
    ASSERT_EQ(index.size(), 10u);
    // The library's Seven is blanked because a user printer has its title; the user entry keeps a
    // link to it in libraryId.
    EXPECT_EQ(index[7].title, "");
    EXPECT_EQ(PrintProfileCatalog::FindPrinter(7), nullptr);
    // User printers in file name order ("Seven.ini" before "odd name.ini").
    EXPECT_EQ(PrintProfileCatalog::FindPrinterIdByTitle("Seven"), 8u);
    EXPECT_EQ(index[8].libraryId, 7u);
    EXPECT_TRUE(index[8].userProfile);
    EXPECT_EQ(index[9].title, "My Printer");
    EXPECT_EQ(index[9].libraryId, PrinterIndexEntry::kNoID);
    // An empty title never matches, even though slot 7 and the empty slots have empty titles.
    EXPECT_EQ(PrintProfileCatalog::FindPrinterIdByTitle(""), PrinterIndexEntry::kNoID);
    EXPECT_EQ(PrintProfileCatalog::FindPrinterIdByTitle("None"), PrinterIndexEntry::kNoID);

    Answers<PrinterProfile> answer;
    // User printers load from their .ini file synchronously, so the callback has run before
    // LoadPrinter returns.
    PrintProfileCatalog::LoadPrinter(9u, answer.callback());
    EXPECT_EQ(answer.calls, 1);  // at once
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.value.vendor, "Me");

    PrinterIndexEntry entry;
    entry.vendor = "V";
    entry.title = "T x";
    // The icon path is built from vendor and title under orca_profiles, spaces kept; a slash in
    // either, an empty vendor or .. gives an empty path.
    EXPECT_EQ(PrintProfileCatalog::IconResourcePath(entry), "orca_profiles/V/T x_cover.png");
    entry.title = "a/b";
    EXPECT_EQ(PrintProfileCatalog::IconResourcePath(entry), "");
    entry.title = "T";
    for (const char* vendor : {"", "..", "a/b"}) {
        entry.vendor = vendor;
        EXPECT_EQ(PrintProfileCatalog::IconResourcePath(entry), "") << vendor;
    }
}

TEST_F(PrinterLibraryTest, LocalLoadsAnswerBeforeReturningAndKeepTheCache) {
    // CopyDataSet fills the library with the bundled profiles, and the index and .def files are
    // then written from what it holds.
    CopyDataSet();
    WriteIndexAndDefinitions(library);
    // Loading the presets also writes preset_index.json, whose presence the later check relies on.
    ASSERT_EQ(PrintProfileCatalog::LoadPrinterPresets().size(), 4u);
    ASSERT_TRUE(fs::exists(library / "preset_index.json"));

    Answers<PrinterProfile> printer;
    PrintProfileCatalog::LoadPrinter(3u, printer.callback());
    ASSERT_EQ(printer.calls, 1);
    EXPECT_TRUE(printer.ok);
    EXPECT_EQ(printer.value.title, "Cubicon xCeler-I");
    EXPECT_DOUBLE_EQ(printer.value.machine_width, 0.25);
    // Files that were already local change nothing: the cache file stays.
    EXPECT_TRUE(fs::exists(library / "preset_index.json"));

    const PrinterIndexEntry entry = *PrintProfileCatalog::FindPrinter(3);
    Answers<Buffer<PrintPreset>> prints;
    PrintProfileCatalog::LoadCompatibleWith(entry, prints.callback());
    ASSERT_EQ(prints.calls, 1);
    EXPECT_TRUE(prints.ok);
    ASSERT_EQ(prints.value.size(), 1u);
    Answers<Buffer<FilamentPreset>> filaments;
    PrintProfileCatalog::LoadFilamentsFor(entry, filaments.callback());
    ASSERT_EQ(filaments.calls, 1);
    EXPECT_EQ(filaments.value.size(), 9u);

    // The second load comes from the catalog's cache, even without the definition.
    fs::remove(library / "3.def");
    Answers<PrinterProfile> again;
    PrintProfileCatalog::LoadPrinter(3u, again.callback());
    EXPECT_EQ(again.calls, 1);
    EXPECT_TRUE(again.ok);
    EXPECT_EQ(again.value.title, "Cubicon xCeler-I");
    // A changed library file empties it.
    PrintProfileCatalog::MarkProfileFileDirty("Cubicon/machine/fdm_machine_common.json");
    Answers<PrinterProfile> third;
    PrintProfileCatalog::LoadPrinter(3u, third.callback());
    EXPECT_EQ(third.calls, 1);
    EXPECT_FALSE(third.ok);

    Answers<PrinterProfile> beyond;
    // An id past the index still answers, exactly once, with false.
    PrintProfileCatalog::LoadPrinter(99u, beyond.callback());
    EXPECT_EQ(beyond.calls, 1);
    EXPECT_FALSE(beyond.ok);
    // Without a callback the load runs all the same and keeps the profile: a later load answers
    // from the catalog's cache once the definition is gone.
    PrintProfileCatalog::LoadPrinter(0u, {});
    fs::remove(library / "0.def");
    Answers<PrinterProfile> kept;
    PrintProfileCatalog::LoadPrinter(0u, kept.callback());
    EXPECT_EQ(kept.calls, 1);
    EXPECT_TRUE(kept.ok);
    EXPECT_EQ(kept.value.title, "DeltaMaker 2");
}

namespace {

class PrinterLibraryServerTest : public PrinterLibraryTest {
protected:
    // The served folder and the server are shared by the whole suite and built once here; the
    // served tree is a copy of the bundled profiles with its own index and .def files.
    static void SetUpTestSuite() {
        s_served = new fs::path(MakeTempDir("served"));
        const fs::path shipped =
            fs::path(KAVRO_TEST_SOURCE_DIR) / "Modules/Beadline/resources/orca_profiles";
        fs::create_directories(*s_served / "Resources");
        fs::copy(shipped, *s_served / "Resources/orca_profiles", fs::copy_options::recursive);
        WriteIndexAndDefinitions(*s_served / "Resources/orca_profiles");
        s_server = new HttpServer(*s_served);
    }
    static void TearDownTestSuite() {
        delete s_server;
        delete s_served;
    }
    void SetUp() override {
        PrinterLibraryTest::SetUp();
        // A port of 0 means the helper server did not start, so each test stops here instead of
        // timing out.
        ASSERT_GT(s_server->port(), 0) << "python3 did not start";
    }
    // KAVRO_RESOURCE_SERVER is pointed at this URL, so a path such as orca_profiles/printers.idx
    // is fetched from the Resources folder of the served tree.
    std::string Url() const { return s_server->url() + "/Resources"; }
    fs::path Served() const { return *s_served / "Resources/orca_profiles"; }
    // What the print dialog does first: fetch the index, then build from it.
    bool FetchIndex() {
        Answers<std::string> index;
        ResourceResolver::ResolveResource(
            "orca_profiles/printers.idx",
            [&](bool ok, StringView local) { index.callback()(ok, std::string(local)); }, true);
        if (!index.wait() || !index.ok) {
            return false;
        }
        PrintProfileCatalog::Rebuild(File(String(index.value)));
        return true;
    }

    static fs::path* s_served;
    static HttpServer* s_server;
    NoProxy no_proxy;
};

fs::path* PrinterLibraryServerTest::s_served = nullptr;
HttpServer* PrinterLibraryServerTest::s_server = nullptr;

}  // namespace

// A new user with an empty library picks a printer from a server that holds the library; after
// a restart without the server the same printer loads from what arrived.
TEST_F(PrinterLibraryServerTest, NewUserLoadsAPrinterFromTheServerAndOfflineAfterARestart) {
    {
        // The variable is set only inside this block; after it, the test works without the server.
        ScopedEnv online("KAVRO_RESOURCE_SERVER", Url().c_str());
        ASSERT_TRUE(FetchIndex());
        const u32 id = PrintProfileCatalog::FindPrinterIdByTitle("Cubicon xCeler-I");
        ASSERT_EQ(id, 3u);
        Answers<PrinterProfile> printer;
        PrintProfileCatalog::LoadPrinter(id, printer.callback());
        ASSERT_TRUE(printer.wait());
        EXPECT_TRUE(printer.ok);
        EXPECT_EQ(printer.value.title, "Cubicon xCeler-I");
        EXPECT_DOUBLE_EQ(printer.value.machine_height, 0.29);
        // Loading the printer downloaded its machine file into the local library and added it to
        // the presets.
        EXPECT_TRUE(fs::exists(library / "Cubicon/machine/Cubicon xCeler-I 0.4 nozzle.json"));
        EXPECT_NE(Find(PrintProfileCatalog::LoadPrinterPresets(), "Cubicon xCeler-I"), nullptr);

        const PrinterIndexEntry entry = *PrintProfileCatalog::FindPrinter(id);
        Answers<Buffer<PrintPreset>> prints;
        PrintProfileCatalog::LoadCompatibleWith(entry, prints.callback());
        ASSERT_TRUE(prints.wait());
        EXPECT_TRUE(prints.ok);
        EXPECT_EQ(prints.value.size(), 1u);
        Answers<Buffer<FilamentPreset>> filaments;
        PrintProfileCatalog::LoadFilamentsFor(entry, filaments.callback());
        // The downloads finish on workers while this thread keeps using the catalog.
        for (bool done = false; !done;) {
            EXPECT_EQ(PrintProfileCatalog::FindPrinterIdByTitle("Cubicon xCeler-I"), 3u);
            EXPECT_FALSE(PrintProfileCatalog::LoadPrinterPresets().empty());
            PrintProfileCatalog::LoadCompatiblePrints("Cubicon xCeler-I");
            std::lock_guard lock(filaments.mutex);
            done = filaments.calls > 0;
        }
        ASSERT_TRUE(filaments.wait());
        EXPECT_EQ(filaments.value.size(), 9u);
        // Once every worker has finished, each callback must still have run only once.
        ThreadFunctions::WaitForIdle();
        EXPECT_EQ(printer.calls, 1);
        EXPECT_EQ(prints.calls, 1);
        EXPECT_EQ(filaments.calls, 1);
    }
    // ResetState clears the catalog's memory as a restart would; with no server set, the loads
    // below must answer at once from the downloaded files.
    PrintProfileCatalog::ResetState();
    Answers<PrinterProfile> offline;
    PrintProfileCatalog::LoadPrinter(3u, offline.callback());
    EXPECT_EQ(offline.calls, 1);
    EXPECT_TRUE(offline.ok);
    Answers<Buffer<FilamentPreset>> filaments;
    PrintProfileCatalog::LoadFilamentsFor(*PrintProfileCatalog::FindPrinter(3),
                                          filaments.callback());
    EXPECT_EQ(filaments.calls, 1);
    EXPECT_EQ(filaments.value.size(), 9u);
    ExpectNoPartialFiles();
}

TEST_F(PrinterLibraryServerTest, FailedDownloadsGiveFalseAndWriteNothing) {
    {
        ScopedEnv online("KAVRO_RESOURCE_SERVER", Url().c_str());
        ASSERT_TRUE(FetchIndex());
    }
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    // Each case, named by its label, breaks the download of one printer's .def on the server or
    // the server itself.
    const Case cases[] = {
        {"server down",
         [&] { setenv("KAVRO_RESOURCE_SERVER", "http://127.0.0.1:1/Resources", 1); }},
        {"404", [&] { fs::rename(Served() / "1.def", Served() / "1.def.gone"); }},
        {"cut body", [&] { WriteText(Served() / "2.def.cut", ""); }},
        {"300 MiB", [&] { fs::resize_file(Served() / "0.def", 300u << 20); }},
    };
    // ids[i] is the printer that case i breaks: 3 while the server is unreachable, 1 for the
    // renamed file, 2 for the cut body and 0 for the grown file.
    const u32 ids[] = {3, 1, 2, 0};
    for (u32 i = 0; i < std::size(cases); ++i) {
        // Set first in each round; the server-down case then overwrites it with an unreachable
        // port, and the next round sets it again.
        ScopedEnv online("KAVRO_RESOURCE_SERVER", Url().c_str());
        cases[i].arrange();
        log->clear();
        Answers<PrinterProfile> printer;
        PrintProfileCatalog::LoadPrinter(ids[i], printer.callback());
        ASSERT_TRUE(printer.wait()) << cases[i].name;
        ThreadFunctions::WaitForIdle();
        EXPECT_EQ(printer.calls, 1) << cases[i].name;
        EXPECT_FALSE(printer.ok) << cases[i].name;
        // Each failure logs exactly one warning naming the .def, and no local .def is written.
        EXPECT_EQ(log->count(LogLevel::Warning, ".def"), 1) << cases[i].name;
        EXPECT_FALSE(fs::exists(library / (std::to_string(ids[i]) + ".def"))) << cases[i].name;
        Answers<Buffer<FilamentPreset>> filaments;
        PrinterIndexEntry entry = PrintProfileCatalog::Printers()[ids[i]];
        // The filaments need the same .def, so their load fails too.
        PrintProfileCatalog::LoadFilamentsFor(entry, filaments.callback());
        ASSERT_TRUE(filaments.wait());
        EXPECT_FALSE(filaments.ok) << cases[i].name;
    }
    // No vendor folder or partial download may be left behind by any of the failed loads.
    EXPECT_FALSE(fs::exists(library / "DeltaMaker"));
    EXPECT_FALSE(fs::exists(library / "Cubicon"));
    ExpectNoPartialFiles();
    // Restores the served tree, since the whole suite shares it.
    fs::rename(Served() / "1.def.gone", Served() / "1.def");
    fs::remove(Served() / "2.def.cut");
    WriteIndexAndDefinitions(Served());
}
