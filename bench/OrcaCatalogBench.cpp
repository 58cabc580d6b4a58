// The printer presets of the Orca profile library: a cold load against plain JSON reads of the
// same files, and a warm start from "preset_index.json" against the cold load. The library is
// the shipped data set copied 50 times under distinct vendor names.
#include <benchmark/benchmark.h>

#include "RatioReporter.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Beadline/PrintProfileCatalog.h"
#include "Plintor/JSONNode.h"

using namespace Kavro;
namespace fs = std::filesystem;

namespace {

// Builds a throwaway profile library in a temporary folder and points the catalog at it through
// KAVRO_RESOURCES. It then times PrintProfileCatalog loads against JSONNode reads, or folder
// parses, of the same files. The catalog keeps process-wide state and a preset_index.json cache
// under the library root. So each benchmark first resets that state, and the cold ones also remove
// the cache, with timing paused. main builds the library before anything runs and deletes the
// whole folder afterwards.
constexpr int kCopies = 50;

struct Library {
    fs::path resources;
    fs::path root;
    // Each copy's vendor file plus every file of its machine folder: the inputs of the
    // printer-preset peers. bytes sums only these.
    std::vector<File> machine_and_vendor_files;
    std::vector<File> process_and_filament_files;
    u64 bytes = 0;
    // Printer id to its vendor folder and title, as "printers.idx" lists them.
    std::vector<std::pair<std::string, std::string>> printers;
    // The four distinct printer titles, which every copy repeats.
    std::vector<std::string> models;
};

// Copies each vendor of the data set (its folder and its vendor file) under numbered names.
Library MakeLibrary() {
    Library library;
    const char* tmp = std::getenv("TMPDIR");
    // The process id keeps concurrent runs from sharing a folder.
    library.resources =
        fs::path(tmp && *tmp ? tmp : "/tmp") / ("kavro-orca-bench-" + std::to_string(::getpid()));
    library.root = library.resources / "orca_profiles";
    const fs::path source = fs::path(KAVRO_SOURCE_DIR) / "Modules/Beadline/resources/orca_profiles";
    // Two vendors times kCopies gives folders DeltaMaker0 to DeltaMaker49 and Cubicon0 to
    // Cubicon49, each a full folder plus its vendor file.
    for (const char* vendor : {"DeltaMaker", "Cubicon"}) {
        for (int i = 0; i < kCopies; ++i) {
            const std::string name = vendor + std::to_string(i);
            fs::create_directories(library.root);
            fs::copy(source / vendor, library.root / name, fs::copy_options::recursive);
            fs::copy_file(source / (std::string(vendor) + ".json"),
                          library.root / (name + ".json"));
            library.machine_and_vendor_files.emplace_back(
                String((library.root / (name + ".json")).string()));
            std::string machine_files;
            // Directory order is whatever the filesystem yields, and the name lists in the .def
            // files follow it.
            for (const auto& entry : fs::directory_iterator(library.root / name / "machine")) {
                library.machine_and_vendor_files.emplace_back(String(entry.path().string()));
                machine_files += entry.path().filename().string() + "\n";
            }
            std::string others;
            for (const char* sub : {"process", "filament"}) {
                // Each .def body is "[machine]" and the machine file names, then "[processes]" and
                // "[filaments]" with theirs, one name per line.
                others += std::string(sub) == "process" ? "[processes]\n" : "[filaments]\n";
                for (const auto& entry : fs::directory_iterator(library.root / name / sub)) {
                    library.process_and_filament_files.emplace_back(String(entry.path().string()));
                    others += entry.path().filename().string() + "\n";
                }
            }
            // DeltaMaker copies add three printers each and Cubicon copies one, so 50 copies give
            // 150 + 50 = 200 printers.
            const std::vector<std::string> titles =
                std::string(vendor) == "DeltaMaker"
                    ? std::vector<std::string>{"DeltaMaker 2", "DeltaMaker 2T", "DeltaMaker 2XT"}
                    : std::vector<std::string>{"Cubicon xCeler-I"};
            for (const std::string& title : titles) {
                // The id is the printer's index before it is added, so ids run densely from 0 to
                // 199. The same id names the .def file and the printers.idx line.
                const std::string id = std::to_string(library.printers.size());
                std::ofstream(library.root / (id + ".def")) << "[machine]\n"
                                                            << machine_files << others;
                library.printers.emplace_back(name, title);
            }
        }
    }
    for (const File& file : library.machine_and_vendor_files) {
        library.bytes += file.fileSize();
    }
    std::ofstream index(library.root / "printers.idx");
    for (std::size_t id = 0; id < library.printers.size(); ++id) {
        // Each line is id, title, vendor folder and an empty last field, separated by tabs. For
        // example, id 150 is Cubicon xCeler-I in Cubicon0.
        index << id << '\t' << library.printers[id].second << '\t' << library.printers[id].first
              << "\t\n";
    }
    library.models = {"DeltaMaker 2", "DeltaMaker 2T", "DeltaMaker 2XT", "Cubicon xCeler-I"};
    // The final 1 overwrites any KAVRO_RESOURCES already set. KAVRO_RESOURCE_SERVER is removed, so
    // no server setting from the calling shell applies.
    setenv("KAVRO_RESOURCES", library.resources.c_str(), 1);
    unsetenv("KAVRO_RESOURCE_SERVER");
    return library;
}

const Library& TheLibrary() {
    static const Library library = MakeLibrary();
    return library;
}

void RemoveCacheFile() {
    std::error_code ec;
    fs::remove(TheLibrary().root / "preset_index.json", ec);
}

void BM_PeerJSONRead(benchmark::State& state) {
    for (auto _ : state) {
        for (const File& file : TheLibrary().machine_and_vendor_files) {
            JSONNode node;
            benchmark::DoNotOptimize(node.read(file));
        }
    }
}
BENCHMARK(BM_PeerJSONRead)->Unit(benchmark::kMillisecond);

void BM_ColdLoad(benchmark::State& state) {
    for (auto _ : state) {
        // Forgetting the previous run's caches is not part of a cold start.
        state.PauseTiming();
        PrintProfileCatalog::ResetState();
        // Without this, a load would find the cache file written by an earlier load, which is the
        // path BM_WarmLoad times.
        RemoveCacheFile();
        state.ResumeTiming();
        const Buffer<PrinterPreset> presets = PrintProfileCatalog::LoadPrinterPresets();
        // Four presets matches the four titles in models; any other count marks the run failed.
        if (presets.size() != 4) {
            state.SkipWithError("unexpected presets");
        }
    }
}
BENCHMARK(BM_ColdLoad)->Unit(benchmark::kMillisecond);

void BM_WarmLoad(benchmark::State& state) {
    PrintProfileCatalog::ResetState();
    PrintProfileCatalog::LoadPrinterPresets();  // writes the cache file
    for (auto _ : state) {
        state.PauseTiming();
        // Only in-memory state is reset; the cache file stays on disk, and that is what makes this
        // load warm.
        PrintProfileCatalog::ResetState();
        state.ResumeTiming();
        const Buffer<PrinterPreset> presets = PrintProfileCatalog::LoadPrinterPresets();
        if (presets.size() != 4) {
            state.SkipWithError("unexpected presets");
        }
    }
}
BENCHMARK(BM_WarmLoad)->Unit(benchmark::kMillisecond);

void BM_RebuildAfterOneInvalidated(benchmark::State& state) {
    PrintProfileCatalog::ResetState();
    PrintProfileCatalog::LoadPrinterPresets();
    for (auto _ : state) {
        // The path is relative to the library root and names a machine file in the eighth
        // DeltaMaker copy. Each iteration marks it and reloads, so the timing covers a rebuild
        // after one file changes.
        PrintProfileCatalog::MarkProfileFileDirty(
            "DeltaMaker7/machine/DeltaMaker 2 0.35 nozzle.json");
        benchmark::DoNotOptimize(PrintProfileCatalog::LoadPrinterPresets());
    }
}
BENCHMARK(BM_RebuildAfterOneInvalidated)->Unit(benchmark::kMillisecond);

void BM_PeerProcessAndFilamentRead(benchmark::State& state) {
    for (auto _ : state) {
        for (const File& file : TheLibrary().process_and_filament_files) {
            JSONNode node;
            benchmark::DoNotOptimize(node.read(file));
        }
    }
}
BENCHMARK(BM_PeerProcessAndFilamentRead)->Unit(benchmark::kMillisecond);

// Print and filament presets from empty caches; the printer presets are loaded already.
void BM_ColdPrintAndFilamentPresets(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        PrintProfileCatalog::ResetState();
        // Printer presets are rebuilt while timing is paused, so only the print and filament loads
        // are measured.
        PrintProfileCatalog::LoadPrinterPresets();
        state.ResumeTiming();
        benchmark::DoNotOptimize(PrintProfileCatalog::LoadPrintPresets());
        benchmark::DoNotOptimize(PrintProfileCatalog::LoadFilamentPresets());
    }
}
BENCHMARK(BM_ColdPrintAndFilamentPresets)->Unit(benchmark::kMillisecond);

void BM_WarmCompatiblePresets(benchmark::State& state) {
    PrintProfileCatalog::ResetState();
    // Print and filament presets load once outside the loop, so each iteration only asks for the
    // compatible ones of the four models.
    PrintProfileCatalog::LoadPrintPresets();
    PrintProfileCatalog::LoadFilamentPresets();
    for (auto _ : state) {
        for (const std::string& model : TheLibrary().models) {
            benchmark::DoNotOptimize(PrintProfileCatalog::LoadCompatiblePrints(String(model)));
            benchmark::DoNotOptimize(PrintProfileCatalog::LoadCompatibleFilaments(String(model)));
        }
    }
}
BENCHMARK(BM_WarmCompatiblePresets)->Unit(benchmark::kMillisecond);

// Every library printer through the loader, all files local (the machine files parsed once).
void BM_LoadEveryPrinter(benchmark::State& state) {
    PrintProfileCatalog::ResetState();
    PrintProfileCatalog::LoadPrinterPresets();
    const u32 count = static_cast<u32>(TheLibrary().printers.size());
    for (auto _ : state) {
        state.PauseTiming();
        PrintProfileCatalog::Rebuild(File());  // forgets the profiles built last time
        state.ResumeTiming();
        u32 loaded = 0;
        for (u32 id = 0; id < count; ++id) {
            // loaded counts only callbacks that report ok. A printer that fails, or whose callback
            // has not run by the check below, leaves loaded short and skips the run.
            PrintProfileCatalog::LoadPrinter(
                id, [&](bool ok, const PrinterProfile&) { loaded += ok ? 1 : 0; });
        }
        if (loaded != count) {
            state.SkipWithError("a printer did not load");
        }
    }
}
BENCHMARK(BM_LoadEveryPrinter)->Unit(benchmark::kMillisecond);

void BM_PeerParseFolderAndConvert(benchmark::State& state) {
    PrintProfileCatalog::ResetState();
    PrintProfileCatalog::LoadPrinterPresets();
    for (auto _ : state) {
        // For each of the 200 printers, the whole machine folder of its vendor copy is parsed, and
        // only the preset named like its title is converted. So each DeltaMaker folder is parsed
        // three times per iteration.
        for (const auto& [vendor, title] : TheLibrary().printers) {
            File folder(String((TheLibrary().root / vendor / "machine").string() + "/"));
            for (const PrinterPreset& preset :
                 PrintProfileCatalog::ParseOrcaPrinterFolder(folder, String(vendor))) {
                if (preset.name == StringView(title)) {
                    benchmark::DoNotOptimize(PrinterProfile::FromPreset(preset));
                    break;
                }
            }
        }
    }
}
BENCHMARK(BM_PeerParseFolderAndConvert)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    TheLibrary();  // every benchmark reads it, also when a filter leaves out the cold ones
    const int code = Kavro::Bench::RunWithRatios(
        argc, argv,
        {{"BM_ColdLoad", "BM_PeerJSONRead", "the plain reads' time (target: at most 2x)", true},
         {"BM_WarmLoad", "BM_ColdLoad", "the cold load's speed (target: at least 10x)"},
         {"BM_RebuildAfterOneInvalidated", "BM_PeerJSONRead", "the plain reads' time", true},
         {"BM_ColdPrintAndFilamentPresets", "BM_PeerProcessAndFilamentRead",
          "the plain reads' time (target: at most 2x)", true},
         {"BM_WarmCompatiblePresets", "BM_ColdPrintAndFilamentPresets",
          "the cold load's speed (target: at least 50x)"},
         {"BM_LoadEveryPrinter", "BM_PeerParseFolderAndConvert",
          "the folder parse and conversion's time (target: at most 1.5x)", true}},
        [] {
            std::printf("Library: %zu machine and vendor files, %.2f MB, in %s\n",
                        TheLibrary().machine_and_vendor_files.size(), TheLibrary().bytes / 1e6,
                        TheLibrary().root.c_str());
        });
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing, so code is returned either
    // way.
    fs::remove_all(TheLibrary().resources, ec);
    return code;
}
