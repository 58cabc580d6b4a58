/*
 * Tests the preset index file that PrintProfileCatalog writes after parsing the profile library
 * and reads on a later start instead of parsing again. Most tests copy a data set into the
 * fixture's library, load once, then edit the JSON file (usually renaming the first preset to
 * "From the cache") and call Restart. Finding the edited name shows the file was served; its
 * absence, with the full preset count, shows a rebuild. Other tests cover batch updates that put
 * off discarding the file, refusal of unsafe relative paths, the writer for profile files, the
 * library's URLs and folder, and the library shipped in the build tree.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>

#include "CatalogTestSupport.h"
#include "Plintor/ResourceResolver.h"
#include "TestSupport/OtherUser.h"

using namespace Kavro;
using namespace Kavro::Test;
using Access = PrintProfileCatalogTestAccess;

namespace {

// Compares two lists in order, field by field, extras included; the ASSERT_EQ on size returns
// early, so indexing never runs past the shorter list.
void ExpectSamePresets(const Buffer<PrinterPreset>& a, const Buffer<PrinterPreset>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (u32 i = 0; i < a.size(); ++i) {
        const PrinterPreset& x = a[i];
        const PrinterPreset& y = b[i];
        EXPECT_EQ(x.id, y.id);
        EXPECT_EQ(x.name, y.name);
        EXPECT_EQ(x.vendor, y.vendor);
        EXPECT_EQ(x.printer_model, y.printer_model);
        EXPECT_EQ(x.machine_width, y.machine_width);
        EXPECT_EQ(x.machine_depth, y.machine_depth);
        EXPECT_EQ(x.machine_height, y.machine_height);
        EXPECT_EQ(x.nozzle_diameter, y.nozzle_diameter);
        EXPECT_EQ(x.heated_bed, y.heated_bed);
        EXPECT_EQ(x.fan, y.fan);
        EXPECT_EQ(x.start_gcode, y.start_gcode);
        EXPECT_EQ(x.end_gcode, y.end_gcode);
        EXPECT_EQ(x.before_layer_gcode, y.before_layer_gcode);
        EXPECT_EQ(x.layer_gcode, y.layer_gcode);
        EXPECT_EQ(x.timelapse_gcode, y.timelapse_gcode);
        EXPECT_EQ(x.filament_change_gcode, y.filament_change_gcode);
        EXPECT_EQ(x.pause_gcode, y.pause_gcode);
        EXPECT_EQ(x.gcode_flavor, y.gcode_flavor);
        EXPECT_EQ(x.printer_structure, y.printer_structure);
        EXPECT_EQ(x.extras, y.extras);
        EXPECT_EQ(x.icon_file_path, y.icon_file_path);
        EXPECT_EQ(x.bed_model_path, y.bed_model_path);
        EXPECT_EQ(x.bed_texture_path, y.bed_texture_path);
    }
}

class PrinterPresetCacheTest : public CatalogFixture {
protected:
    // The index sits at the library root; tests read and edit it directly to tell a served file
    // from a rebuild.
    fs::path CacheFile() const { return library / "preset_index.json"; }
    JSONNode ReadCache() const { return JSONNode(File(String(CacheFile().string()))); }
    void WriteCache(const JSONNode& root) const {
        ASSERT_TRUE(root.write(File(String(CacheFile().string()))));
    }
    // A fresh start of the program.
    Buffer<PrinterPreset> Restart() {
        // Dropping the in-memory state forces the following load to use either the index file or
        // the library.
        PrintProfileCatalog::ResetState();
        return PrintProfileCatalog::LoadPrinterPresets();
    }
    // Rewrites the printable_height value of a DeltaMaker machine file in place, and expects that
    // key to be present. 21 is the length of the text searched for, up to and including the
    // value's opening quote. For "printable_height": "260", at+21 is the '2', end is the closing
    // quote, and three characters are replaced.
    void SetHeight(const char* file, const char* height) {
        const fs::path path = library / "DeltaMaker/machine" / file;
        std::string text = ReadText(path);
        const auto at = text.find("\"printable_height\": \"");
        const auto end = text.find('"', at + 21);
        text.replace(at + 21, end - at - 21, height);
        WriteText(path, text);
    }
};

}  // namespace

TEST_F(PrinterPresetCacheTest, WrittenAfterARebuildAndReadOnTheNextStart) {
    CopyDataSet();
    const Buffer<PrinterPreset> built = PrintProfileCatalog::LoadPrinterPresets();
    ASSERT_EQ(built.size(), 4u);
    ASSERT_TRUE(fs::exists(CacheFile()));
    JSONNode root = ReadCache();
    // The version is read as text even though the file may store it as a number.
    EXPECT_EQ(root["version"].valueText(), "4");
    EXPECT_FALSE(root["sources"].valueText().empty());
    ASSERT_EQ(root["presets"].childCount(), 4u);
    const JSONNode& first = root["presets"][0];
    const char* keys[] = {"id",
                          "name",
                          "vendor",
                          "printer_model",
                          "mw",
                          "md",
                          "mh",
                          "mn",
                          "heated_bed",
                          "fan",
                          "start_gcode",
                          "end_gcode",
                          "before_layer_gcode",
                          "layer_gcode",
                          "timelapse_gcode",
                          "filament_change_gcode",
                          "pause_gcode",
                          "gcode_flavor",
                          "printer_structure",
                          "icon_file_path",
                          "bed_model_path",
                          "bed_texture_path",
                          "extras"};
    // Checking names by index makes the key order of each preset object part of the format, so a
    // renamed or reordered key fails here.
    ASSERT_EQ(first.childCount(), std::size(keys));
    for (u32 i = 0; i < std::size(keys); ++i) {
        EXPECT_EQ(first[i].name(), keys[i]);
    }

    // The second load comes from the file, and it must give back exactly what the parse produced.
    ExpectSamePresets(Restart(), built);

    // The next start serves what the file holds, without parsing the library.
    root["presets"][0]["name"].setString("From the cache");
    WriteCache(root);
    EXPECT_NE(Find(Restart(), "From the cache"), nullptr);
}

TEST_F(PrinterPresetCacheTest, AnUnreadableMachineFileStillLetsTheNextStartReadTheCache) {
    // A library the other user can read and write in, with one machine file it cannot read.
    const fs::path shared = MakeSharedTempDir("resources");
    // The library path follows from the resources variable, so this moves the library into the
    // shared folder.
    setenv("KAVRO_RESOURCES", shared.c_str(), 1);
    library = shared / "orca_profiles";
    CopyDataSet();
    // Full permissions on the library folder let the other user create the index file there.
    fs::permissions(library, fs::perms::all);
    fs::permissions(library / "DeltaMaker/machine/DeltaMaker 2T 0.5 nozzle.json", fs::perms::none);

    // Both loads below run while this object is in scope.
    AsOtherUser other;
    const Buffer<PrinterPreset> built = Restart();
    ASSERT_FALSE(built.empty());
    ASSERT_TRUE(fs::exists(CacheFile()));
    JSONNode root = ReadCache();
    root["presets"][0]["name"].setString("From the cache");
    WriteCache(root);
    // The index is still written and served even though one machine file could not be opened.
    EXPECT_NE(Find(Restart(), "From the cache"), nullptr) << "the library is not parsed again";
}

TEST_F(PrinterPresetCacheTest, StaleOrInconsistentFilesAreRebuilt) {
    CopyDataSet();
    PrintProfileCatalog::LoadPrinterPresets();
    const JSONNode good = ReadCache();
    // Takes the cache by value, so each case edits its own copy of the good file; a rebuild shows
    // as the edited name missing and all four presets present.
    const auto rebuilt = [&](JSONNode root) {
        root["presets"][0]["name"].setString("From the cache");
        WriteCache(root);
        const Buffer<PrinterPreset> presets = Restart();
        return Find(presets, "From the cache") == nullptr && presets.size() == 4;
    };
    JSONNode version_two = good;
    version_two["version"].setNumber(u64(2));
    EXPECT_TRUE(rebuilt(version_two));
    // Rejecting the file also replaces it with one in the current format.
    EXPECT_EQ(ReadCache()["version"].valueText(), "4");  // replaced

    JSONNode no_sources = good;
    no_sources.removeNode("sources");
    EXPECT_TRUE(rebuilt(no_sources));

    JSONNode other_sources = good;
    // A sources value that does not match the library's fingerprint.
    other_sources["sources"].setString("0-0");
    EXPECT_TRUE(rebuilt(other_sources));

    JSONNode no_width = good;
    // A single preset missing a required size rejects the whole file, not just that entry.
    no_width["presets"][0].removeNode("mw");
    EXPECT_TRUE(rebuilt(no_width));

    JSONNode nan_height = good;
    nan_height["presets"][1]["mh"].setValue("nan", JSONKind::e_string);
    EXPECT_TRUE(rebuilt(nan_height));

    // Absent flags and nozzle take their defaults; an unnamed preset is dropped.
    JSONNode defaults = good;
    defaults["presets"][0].removeNode("heated_bed");
    defaults["presets"][0].removeNode("fan");
    defaults["presets"][0].removeNode("mn");
    // An empty name drops this preset alone; the rest of the file is still served.
    defaults["presets"][1]["name"].setString("");
    WriteCache(defaults);
    Buffer<PrinterPreset> presets = Restart();
    ASSERT_EQ(presets.size(), 3u);
    EXPECT_TRUE(presets[0].heated_bed);
    EXPECT_TRUE(presets[0].fan);
    // With the flags and nozzle keys removed, both flags read as true and the nozzle as 0.4.
    EXPECT_EQ(presets[0].nozzle_diameter, 0.4);

    // A changed machine file changes the fingerprint.
    WriteCache(good);
    SetHeight("DeltaMaker 2 0.35 nozzle.json", "261");
    // 261 can only come from the edited machine file, so the fingerprint no longer matched.
    EXPECT_EQ(Find(Restart(), "DeltaMaker 2")->machine_height, 261);
    // So does a new vendor folder.
    WriteText(library / "Acme/machine/a.json",
              R"({"type": "machine", "name": "Acme 0.4 nozzle", "printable_area": ["0x0", "9x9"],
                  "printable_height": "9"})");
    EXPECT_NE(Find(Restart(), "Acme"), nullptr);
}

// Every vendor and machine file counts with its size and time, also when only one of them
// changes, and so do files that arrive or leave.
TEST_F(PrinterPresetCacheTest, AnyChangeToAFingerprintedFileRebuilds) {
    CopyDataSet();
    const fs::path machine = library / "Cubicon/machine";
    // Moves the modification time forward without touching the content, so only the time part of
    // the fingerprint changes.
    const auto later = [](const fs::path& path) {
        fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(3));
    };
    // The changes apply one after another in this order; "machine file gone" removes the file that
    // "new machine file" created.
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"vendor file time", [&] { later(library / "DeltaMaker.json"); }},
        {"machine file time", [&] { later(machine / "fdm_machine_common.json"); }},
        {"machine file size",
         [&] { std::ofstream(machine / "fdm_machine_common.json", std::ios::app) << "\n"; }},
        {"new machine file", [&] { WriteText(machine / "extra.json", "{}"); }},
        {"machine file gone", [&] { fs::remove(machine / "extra.json"); }},
        {"vendor file gone", [&] { fs::remove(library / "Cubicon.json"); }},
    };
    PrintProfileCatalog::LoadPrinterPresets();
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        JSONNode root = ReadCache();
        ASSERT_EQ(root["presets"].childCount(), 4u);
        root["presets"][0]["name"].setString("From the cache");
        WriteCache(root);
        // The file is served before the change, so the miss after the change is due to the change
        // alone.
        ASSERT_NE(Find(Restart(), "From the cache"), nullptr);  // unchanged: served
        // Writes the edited file again, so every change starts from the same edited index.
        WriteCache(root);
        change();
        const Buffer<PrinterPreset> presets = Restart();
        EXPECT_EQ(Find(presets, "From the cache"), nullptr);
    }
}

TEST_F(PrinterPresetCacheTest, BatchesDelayTheDiscardAndRefreshStaleVendors) {
    CopyDataSet();
    PrintProfileCatalog::LoadPrinterPresets();
    ASSERT_TRUE(fs::exists(CacheFile()));

    // Two nested batches; the file is discarded only when the outer one ends.
    PrintProfileCatalog::beginBatchUpdate();
    PrintProfileCatalog::beginBatchUpdate();
    SetHeight("DeltaMaker 2 0.35 nozzle.json", "300");
    SetHeight("DeltaMaker 2T 0.5 nozzle.json", "400");
    // Inside the batch the list stays in memory, so edits to DeltaMaker files are not seen while
    // only Cubicon is marked stale.
    Access::InvalidatePrinterPresetCache("Cubicon.json");  // only Cubicon is stale
    Buffer<PrinterPreset> presets = PrintProfileCatalog::LoadPrinterPresets();
    EXPECT_EQ(Find(presets, "DeltaMaker 2")->machine_height, 260);
    // Marking one machine file stale parses its whole vendor again, which also picks up the 2T
    // edit.
    Access::InvalidatePrinterPresetCache("DeltaMaker/machine/DeltaMaker 2 0.35 nozzle.json");
    presets = PrintProfileCatalog::LoadPrinterPresets();
    EXPECT_EQ(presets.size(), 4u);
    EXPECT_EQ(Find(presets, "DeltaMaker 2")->machine_height, 300);
    // The whole vendor was parsed again.
    EXPECT_EQ(Find(presets, "DeltaMaker 2T")->machine_height, 400);
    // Inside a batch the file is neither deleted nor written.
    EXPECT_TRUE(fs::exists(CacheFile()));
    // Closes only the inner batch, so the file stays.
    PrintProfileCatalog::endBatchUpdate();
    EXPECT_TRUE(fs::exists(CacheFile()));
    // Ending the outer batch discards the file.
    PrintProfileCatalog::endBatchUpdate();
    EXPECT_FALSE(fs::exists(CacheFile()));
    PrintProfileCatalog::endBatchUpdate();  // unpaired: nothing

    // The refreshed list is served from memory; the file comes back with the next full parse.
    EXPECT_EQ(PrintProfileCatalog::LoadPrinterPresets().size(), 4u);
    // A load served from memory does not write the file.
    EXPECT_FALSE(fs::exists(CacheFile()));
    // Restart forces a full parse, and that writes the file again.
    EXPECT_EQ(Restart().size(), 4u);
    EXPECT_TRUE(fs::exists(CacheFile()));
    // Outside a batch an invalidation discards the file at once; the next load writes it.
    Access::InvalidatePrinterPresetCache("a.json");  // no vendor, but the list is unloaded
    EXPECT_FALSE(fs::exists(CacheFile()));
    EXPECT_EQ(PrintProfileCatalog::LoadPrinterPresets().size(), 4u);
    EXPECT_TRUE(fs::exists(CacheFile()));
}

// Each path must be refused both by invalidation (one warning, index kept) and by the profile
// writer.
TEST_F(PrinterPresetCacheTest, HostilePathsAreRefused) {
    CopyDataSet();
    PrintProfileCatalog::LoadPrinterPresets();
    const std::string hostile[] = {
        "../machine/x.json", "/etc/passwd", "DeltaMaker\\x.json", std::string("a\0b.json", 8),
        "a\x01.json",        "..",          "a//b.json"};
    for (const std::string& path : hostile) {
        // Clearing the log makes the count apply to this path alone.
        log->clear();
        Access::InvalidatePrinterPresetCache(path);
        EXPECT_EQ(log->count(LogLevel::Warning, "not invalidated"), 1) << path;
        EXPECT_TRUE(fs::exists(CacheFile())) << path;  // nothing was invalidated
        EXPECT_FALSE(PrintProfileCatalog::WriteOrcaProfileFile(path, "{}")) << path;
    }
    // Nothing was created outside the library by any refused write.
    EXPECT_FALSE(fs::exists(resources / "machine"));
    EXPECT_FALSE(fs::exists(root / "etc"));
}

TEST_F(PrinterPresetCacheTest, ProfileWriterStoresWholeFilesInsideTheLibrary) {
    // Missing folders on the way are created.
    EXPECT_TRUE(PrintProfileCatalog::WriteOrcaProfileFile("New/machine/a.json", "{\"a\": 1}"));
    EXPECT_EQ(ReadText(library / "New/machine/a.json"), "{\"a\": 1}");
    // Empty content or path: false, the old file untouched.
    EXPECT_FALSE(PrintProfileCatalog::WriteOrcaProfileFile("New/machine/a.json", ""));
    EXPECT_FALSE(PrintProfileCatalog::WriteOrcaProfileFile("", "x"));
    EXPECT_EQ(ReadText(library / "New/machine/a.json"), "{\"a\": 1}");
    // A failed write leaves no file behind.
    fs::create_directories(library / "Taken");
    // A directory already holds this name, so the write fails.
    EXPECT_FALSE(PrintProfileCatalog::WriteOrcaProfileFile("Taken", "x"));
    EXPECT_TRUE(fs::is_directory(library / "Taken"));
    int entries = 0;
    for (const auto& entry : fs::recursive_directory_iterator(library)) {
        entries += entry.is_regular_file() ? 1 : 0;
    }
    // Only the file from the first write exists, so the failed write left no temporary file
    // behind.
    EXPECT_EQ(entries, 1);
}

TEST_F(PrinterPresetCacheTest, LibraryLocations) {
    // The addresses are fixed at their first use; this test makes it.
    setenv("KAVRO_RESOURCE_SERVER", "http://127.0.0.1:9/Resources", 1);
    // Every URL is the server address, then "/orca_profiles/", then the file name.
    const std::string base = "http://127.0.0.1:9/Resources/orca_profiles/";
    EXPECT_EQ(std::string(PrintProfileCatalog::OrcaProfilesManifestUrl()), base + "manifest.json");
    EXPECT_EQ(std::string(PrintProfileCatalog::OrcaProfilesIndexUrl()), base + "printers.idx");
    // The index URL matches the resolver's URL for the same relative path.
    EXPECT_EQ(PrintProfileCatalog::OrcaProfilesIndexUrl(),
              ResourceResolver::ResourceURL("orca_profiles/printers.idx"));
    EXPECT_EQ(PrintProfileCatalog::OrcaProfilesDefUrl(7), base + "7.def");
    EXPECT_EQ(PrintProfileCatalog::OrcaProfilesDefUrl(0), base + "0.def");
    // The def number is written in plain decimal, from 0 up to the largest u32.
    EXPECT_EQ(PrintProfileCatalog::OrcaProfilesDefUrl(4294967295u), base + "4294967295.def");
    unsetenv("KAVRO_RESOURCE_SERVER");

    File a = PrintProfileCatalog::OrcaProfilesFolder();
    const File b = PrintProfileCatalog::OrcaProfilesFolder();
    // The folder path ends with a slash.
    EXPECT_EQ(a.path(), (resources / "orca_profiles").string() + "/");
    EXPECT_EQ(a, b);
    // Changing one copy leaves the other as it was.
    a.appendPath("x");
    EXPECT_NE(a, b);
}

// A new user starts the program with the library it ships (the build tree's copy) and no server.
TEST_F(PrinterPresetCacheTest, NewUserSeesTheShippedPrintersAndTheNextStartReadsTheCache) {
    // The build tree's shipped copy must come with its readme and license notice.
    const fs::path shipped = fs::path(KAVRO_TEST_BINARY_DIR) / "share/kavro-orlix/orca_profiles";
    ASSERT_TRUE(fs::exists(shipped / "README.md"));
    ASSERT_TRUE(fs::exists(shipped / "LICENSE-NOTICE.md"));
    fs::copy(shipped, library, fs::copy_options::recursive);
    fs::remove(CacheFile());  // what an earlier run in the build tree left

    const Buffer<PrinterPreset> first = PrintProfileCatalog::LoadPrinterPresets();
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(Find(first, "DeltaMaker 2XT")->machine_width, 276);
    EXPECT_EQ(Find(first, "DeltaMaker 2XT")->machine_height, 565);
    EXPECT_EQ(Find(first, "Cubicon xCeler-I")->machine_depth, 250);
    ASSERT_TRUE(fs::exists(CacheFile()));

    JSONNode cache = ReadCache();
    cache["presets"][0]["name"].setString("From the cache");
    WriteCache(cache);
    EXPECT_NE(Find(Restart(), "From the cache"), nullptr);
}
