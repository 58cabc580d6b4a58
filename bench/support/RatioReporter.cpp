/*
 * Extends Google Benchmark's console reporter: ReportRuns prints as usual and also files each
 * non-aggregate, error-free repetition's adjusted real time and user counters under its benchmark
 * name. Finalize then prints the preamble and one ratio line per matching pair of names.
 * RunWithRatios wires a reporter into a full benchmark run, so all values are collected before
 * Finalize reads them.
 */
#include "RatioReporter.h"

#include <algorithm>
#include <cstdio>

namespace Kavro::Bench {

RatioReporter::RatioReporter(std::vector<Comparison> comparisons, std::function<void()> preamble)
    : m_comparisons(std::move(comparisons)), m_preamble(std::move(preamble)) {}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
        if (run.run_type == Run::RT_Aggregate || run.error_occurred) {
            continue;
        }
        std::string name = run.benchmark_name();
        // Strips the "/iterations:N" part up to the next '/', or to the end when none follows:
        // "BM_X/iterations:5/8" becomes "BM_X/8", so it pairs with a peer run without that option.
        const auto at = name.find("/iterations:");
        if (at != std::string::npos) {
            name.erase(at, name.find('/', at + 1) - at);
        }
        // Entries are created only by these push_backs, so every stored vector holds at least one
        // value, which Fastest relies on.
        auto& values = m_values[name];
        values[""].push_back(run.GetAdjustedRealTime());
        for (const auto& [counter, value] : run.counters) {
            values[counter].push_back(value.value);
        }
    }
}

namespace {

double Fastest(const std::vector<double>& times) {
    return *std::min_element(times.begin(), times.end());
}

double Median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    const size_t n = times.size();
    // An odd count takes the middle value; an even count averages the two middle ones, e.g. {1, 2,
    // 3, 4} gives 2.5.
    return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

}  // namespace

void RatioReporter::Finalize() {
    ConsoleReporter::Finalize();
    if (m_preamble) {
        m_preamble();
    }
    for (const auto& c : m_comparisons) {
        for (const auto& [name, values] : m_values) {
            if (name.compare(0, c.ours.size(), c.ours) != 0) {
                continue;
            }
            const std::string args = name.substr(c.ours.size());
            // The remainder must be empty or start with '/', so "BM_KavroStlRead" does not pair
            // "BM_KavroStlReadFast" with the peer.
            if (!args.empty() && args.front() != '/') {
                continue;
            }
            const auto peer = m_values.find(c.peer + args);
            if (peer == m_values.end()) {
                continue;
            }
            // With the counter left at its default this finds the times filed in ReportRuns.
            const auto ours_it = values.find(c.counter);
            const auto peer_it = peer->second.find(c.counter);
            if (ours_it == values.end() || peer_it == peer->second.end()) {
                continue;
            }
            const std::vector<double>& times = ours_it->second;
            const std::vector<double>& peer_times = peer_it->second;
            const auto ratio = [&c](double ours, double theirs) {
                // By default the peer over ours: ours 200 ms against the peer's 600 ms prints
                // 3.00x.
                return c.ours_over_peer ? ours / theirs : theirs / ours;
            };
            const double time = Fastest(times);
            const double peer_time = Fastest(peer_times);
            // A zero value on either side would divide by zero, so the pair is skipped.
            if (time <= 0 || peer_time <= 0) {
                continue;
            }
            std::printf("%-44s vs %-28s: %.2fx %s", name.c_str(), peer->first.c_str(),
                        ratio(time, peer_time), c.label.c_str());
            if (times.size() >= 3 && peer_times.size() >= 3) {
                std::printf("; medians of %zu and %zu repetitions: %.2fx", times.size(),
                            peer_times.size(), ratio(Median(times), Median(peer_times)));
            }
            std::printf("\n");
        }
    }
    std::fflush(stdout);
}

int RunWithRatios(int argc, char** argv, std::vector<Comparison> comparisons,
                  std::function<void()> preamble) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(std::move(comparisons), std::move(preamble));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Always 0, whatever the runs reported.
    return 0;
}

}  // namespace Kavro::Bench
