// String append and Dictionary insert/find against std::string and std::unordered_map.
#include <benchmark/benchmark.h>

#include "RatioReporter.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "Plintor/Dictionary.h"
#include "Plintor/String.h"

using namespace Kavro;

namespace {

// Suffixes are i times a constant modulo 1000003, so they fall between 0 and 1000002 and do not
// come in counting order; with a 64-bit size_t the product does not overflow for i below 100000.
std::vector<std::string> MakeKeys(std::size_t count) {
    std::vector<std::string> keys;
    keys.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        keys.push_back("printer_setting_" + std::to_string(i * 2654435761u % 1000003));
    }
    return keys;
}

const std::vector<std::string>& Keys() {
    // Built on first call and shared by all four table benchmarks.
    static const std::vector<std::string> keys = MakeKeys(100000);
    return keys;
}

// The same keys in another order, so lookups do not walk memory in insertion order.
const std::vector<std::string>& LookupKeys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> k = Keys();
        // Fixed seed, so every run looks keys up in the same order.
        std::mt19937 random(7);
        std::shuffle(k.begin(), k.end(), random);
        return k;
    }();
    return keys;
}

void BM_StringAppend(benchmark::State& state) {
    for (auto _ : state) {
        String s;
        for (int i = 0; i < 10000; ++i) {
            // Eleven bytes per append gives 110,000 bytes per iteration, and the string starts
            // empty each time, so its growth is timed too.
            s.append("G1 X10 Y20\n");
        }
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_StringAppend);

void BM_StdStringAppend(benchmark::State& state) {
    for (auto _ : state) {
        std::string s;
        for (int i = 0; i < 10000; ++i) {
            s.append("G1 X10 Y20\n");
        }
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_StdStringAppend);

void BM_DictionaryInsert(benchmark::State& state) {
    for (auto _ : state) {
        Dictionary<String, u32> d;
        u32 i = 0;
        for (const auto& k : Keys()) {
            // Each key becomes a String inside the timed loop, so the conversion counts toward the
            // insert, as the std::string copy does in emplace below.
            d.insert(String(k), i++);
        }
        benchmark::DoNotOptimize(d.size());
    }
}
BENCHMARK(BM_DictionaryInsert);

void BM_StdMapInsert(benchmark::State& state) {
    for (auto _ : state) {
        std::unordered_map<std::string, u32> d;
        u32 i = 0;
        for (const auto& k : Keys()) {
            d.emplace(k, i++);
        }
        benchmark::DoNotOptimize(d.size());
    }
}
BENCHMARK(BM_StdMapInsert);

void BM_DictionaryFind(benchmark::State& state) {
    // The table is filled once outside the timed loop, so only lookups are measured.
    Dictionary<String, u32> d;
    u32 i = 0;
    for (const auto& k : Keys()) {
        d.insert(String(k), i++);
    }
    for (auto _ : state) {
        // 64 bits, because 100,000 values each below 100,000 can sum past the u32 range.
        u64 sum = 0;
        for (const auto& k : LookupKeys()) {
            // Dereferenced without a check, relying on LookupKeys holding the same strings that
            // were inserted from Keys.
            sum += *d.get(StringView(k));
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_DictionaryFind);

void BM_StdMapFind(benchmark::State& state) {
    std::unordered_map<std::string, u32> d;
    u32 i = 0;
    for (const auto& k : Keys()) {
        d.emplace(k, i++);
    }
    for (auto _ : state) {
        u64 sum = 0;
        for (const auto& k : LookupKeys()) {
            sum += d.find(k)->second;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_StdMapFind);

}  // namespace

int main(int argc, char** argv) {
    // Each pair names the Kavro benchmark and its std counterpart for the ratio report.
    return Kavro::Bench::RunWithRatios(argc, argv,
                                       {{"BM_StringAppend", "BM_StdStringAppend"},
                                        {"BM_DictionaryInsert", "BM_StdMapInsert"},
                                        {"BM_DictionaryFind", "BM_StdMapFind"}});
}
