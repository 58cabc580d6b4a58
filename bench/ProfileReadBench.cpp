// Reading one user printer profile as "3D Print" does (the printer index reads the user's
// printer_profiles folder, and each file is checked for damage), for hostile files against a file
// of comments of the same size: peak memory and time.
//
// Each read runs in a child process (fork); its peak memory is the child's maximum resident size
// (ru_maxrss from wait4). That counts every allocation, the malloc under String as well as
// operator new, which a heap counter of operator new would miss; the peer pays the same base.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "Beadline/PrintProfileCatalog.h"
#include "RatioReporter.h"
#include "TestSupport/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using namespace Kavro;

constexpr size_t kFileBytes = size_t(16) << 20;
constexpr const char* kTitle = "title=Lead\n";

// One kind of file: its name, and the line it repeats (given the line's index).
struct Shape {
    const char* name;
    std::string (*line)(size_t index);
};

// Keys of a zero byte and five letters: the framework's string hash stops at the zero byte, so
// every key hashes alike.
std::string SameHashKey(size_t index) {
    std::string line(1, '\0');
    for (int i = 0; i < 5; ++i, index /= 26) {
        line += char('a' + index % 26);
    }
    return line + "=1\n";
}

std::string NotKeyValue(size_t) {
    return "cut off\n";
}

std::string Comment(size_t) {
    return "; a comment\n";
}

// Distinct keys no field claims: the reader keeps a bounded number of them.
std::string DistinctKey(size_t index) {
    std::string line("k");
    for (int i = 0; i < 6; ++i, index /= 26) {
        line += char('a' + index % 26);
    }
    return line + "=1\n";
}

// Distinct keys whose hashes share their low 40 bits: one bucket in every table.
std::string LowBitsAlikeKey(size_t index) {
    std::string key;
    for (u32 block = 0; block < 20; ++block) {
        key += (index >> block & 1) ? "nffyoxhen" : "mmmmmmmmm";
    }
    return key + "=1\n";
}

constexpr Shape kShapes[] = {{"same_hash_keys", SameHashKey},
                             {"not_key_value", NotKeyValue},
                             {"distinct_keys", DistinctKey},
                             {"low_bits_alike_keys", LowBitsAlikeKey}};

// A settings folder holding one printer profile of about kFileBytes: the title, then lines of
// the shape; the comments file is padded to the same size as the shape's.
fs::path MakeSettings(const std::string& folder, std::string (*line)(size_t), size_t bytes) {
    const fs::path settings = Test::TempRoot() / folder;
    fs::create_directories(settings / "printer_profiles");
    std::ofstream out(settings / "printer_profiles" / "Lead.ini", std::ios::binary);
    out << kTitle;
    size_t written = std::string(kTitle).size();
    for (size_t i = 0;; ++i) {
        const std::string text = line(i);
        if (written + text.size() > bytes) {
            break;
        }
        out << text;
        written += text.size();
    }
    if (written < bytes) {  // a comment line fills up the size
        out << std::string(bytes - written - 1, ';') << '\n';
    }
    return settings;
}

// Reads the printers of `settings` in a child process: the child's peak resident size in KiB,
// or -1. A child starts with only the pages it touches, a few MiB.
long ReadInChild(const fs::path& settings) {
    const pid_t child = fork();
    if (child == 0) {
        setenv("KAVRO_USER_SETTINGS", settings.c_str(), 1);
        const auto& printers = PrintProfileCatalog::Printers();
        const bool read = !printers.empty() && printers.back().title == "Lead";
        _exit(read ? 0 : 1);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return -1;
    }
    return usage.ru_maxrss;
}

void MeasureRead(benchmark::State& state, const fs::path& settings) {
    long peak = 0;
    for (auto _ : state) {
        const long resident = ReadInChild(settings);
        if (resident < 0) {
            state.SkipWithError("the profile was not read");
            return;
        }
        peak = std::max(peak, resident);
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
    state.counters["peak_MiB"] = double(peak) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    for (const Shape& shape : kShapes) {
        const fs::path hostile = MakeSettings(shape.name, shape.line, kFileBytes);
        const size_t bytes = fs::file_size(hostile / "printer_profiles" / "Lead.ini");
        const fs::path comments =
            MakeSettings(std::string(shape.name) + "_comments", Comment, bytes);
        for (const auto& [name, settings] : {std::pair{"BM_HostileProfileRead/", hostile},
                                             std::pair{"BM_CommentsProfileRead/", comments}}) {
            benchmark::RegisterBenchmark(
                (std::string(name) + shape.name).c_str(),
                [settings](benchmark::State& state) { MeasureRead(state, settings); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(3);
        }
    }
    return Bench::RunWithRatios(
        argc, argv,
        {{"BM_HostileProfileRead", "BM_CommentsProfileRead",
          "the comments file's peak memory (target: about 1)", true, "peak_MiB"},
         {"BM_HostileProfileRead", "BM_CommentsProfileRead", "the comments file's time", true}});
}
