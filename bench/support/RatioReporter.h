#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Kavro::Bench {

// One figure to print after the run: every benchmark named `ours` or `ours/<args>` against the
// peer named `peer` (with the same args). The ratio is the peer's time over ours (how many times
// faster we are), or ours over the peer's when `ours_over_peer` is set. With `counter` set the
// ratio is of that user counter (peak memory, say) in place of the time.
struct Comparison {
    std::string ours;
    std::string peer;
    std::string label = "the peer's speed";
    bool ours_over_peer = false;
    std::string counter = {};
};

// Console output as usual, then one line per comparison. Each benchmark counts with its fastest
// repetition (the machine may be shared; for a counter, its smallest value), and
// "/iterations:N" is ignored when pairing names.
// With three or more repetitions on both sides the line also gives the ratio of the medians,
// which one lucky repetition cannot move.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(std::vector<Comparison> comparisons,
                           std::function<void()> preamble = {});
    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

private:
    std::vector<Comparison> m_comparisons;
    std::function<void()> m_preamble;
    // Every repetition's time (key "") and counters, by benchmark name.
    std::map<std::string, std::map<std::string, std::vector<double>>> m_values;
};

// Initialises Google Benchmark, runs every registered benchmark with a RatioReporter and shuts
// down. Returns the process exit code.
int RunWithRatios(int argc, char** argv, std::vector<Comparison> comparisons,
                  std::function<void()> preamble = {});

}  // namespace Kavro::Bench
