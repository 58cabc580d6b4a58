// The printer presets of the Orca profile library: a cold load against plain JSON reads of the
// same files, and a warm start from "preset_index.json" against the cold load. The library is
// the shipped data set copied 50 times under distinct vendor names.
#include <benchmark/benchmark.h>

#include "RatioReporter.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Beadline/PrintProfileCatalog.h"
#include "Plintor/JSONNode.h"

using namespace Kavro;
namespace fs = std::filesystem;

namespace {

constexpr int kCopies = 50;

struct Library {
    fs::path resources;
    fs::path root;
    std::vector<File> machine_and_vendor_files;
    u64 bytes = 0;
};

// Copies each vendor of the data set (its folder and its vendor file) under numbered names.
Library MakeLibrary() {
    Library library;
    const char* tmp = std::getenv("TMPDIR");
    library.resources =
        fs::path(tmp && *tmp ? tmp : "/tmp") / ("kavro-orca-bench-" + std::to_string(::getpid()));
    library.root = library.resources / "orca_profiles";
    const fs::path source = fs::path(KAVRO_SOURCE_DIR) / "Modules/Beadline/resources/orca_profiles";
    for (const char* vendor : {"DeltaMaker", "Cubicon"}) {
        for (int i = 0; i < kCopies; ++i) {
            const std::string name = vendor + std::to_string(i);
            fs::create_directories(library.root);
            fs::copy(source / vendor, library.root / name, fs::copy_options::recursive);
            fs::copy_file(source / (std::string(vendor) + ".json"),
                          library.root / (name + ".json"));
            library.machine_and_vendor_files.emplace_back(
                String((library.root / (name + ".json")).string()));
            for (const auto& entry : fs::directory_iterator(library.root / name / "machine")) {
                library.machine_and_vendor_files.emplace_back(String(entry.path().string()));
            }
        }
    }
    for (const File& file : library.machine_and_vendor_files) {
        library.bytes += file.fileSize();
    }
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
        RemoveCacheFile();
        state.ResumeTiming();
        const Buffer<PrinterPreset> presets = PrintProfileCatalog::LoadPrinterPresets();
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
        PrintProfileCatalog::MarkProfileFileDirty(
            "DeltaMaker7/machine/DeltaMaker 2 0.35 nozzle.json");
        benchmark::DoNotOptimize(PrintProfileCatalog::LoadPrinterPresets());
    }
}
BENCHMARK(BM_RebuildAfterOneInvalidated)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const int code = Kavro::Bench::RunWithRatios(
        argc, argv,
        {{"BM_ColdLoad", "BM_PeerJSONRead", "the plain reads' time (target: at most 2x)", true},
         {"BM_WarmLoad", "BM_ColdLoad", "the cold load's speed (target: at least 10x)"},
         {"BM_RebuildAfterOneInvalidated", "BM_PeerJSONRead", "the plain reads' time", true}},
        [] {
            std::printf("Library: %zu machine and vendor files, %.2f MB, in %s\n",
                        TheLibrary().machine_and_vendor_files.size(), TheLibrary().bytes / 1e6,
                        TheLibrary().root.c_str());
        });
    std::error_code ec;
    fs::remove_all(TheLibrary().resources, ec);
    return code;
}
