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
        const auto at = name.find("/iterations:");
        if (at != std::string::npos) {
            name.erase(at, name.find('/', at + 1) - at);
        }
        const double time = run.GetAdjustedRealTime();
        const auto [it, inserted] = m_times.try_emplace(name, time);
        if (!inserted) {
            it->second = std::min(it->second, time);
        }
    }
}

void RatioReporter::Finalize() {
    ConsoleReporter::Finalize();
    if (m_preamble) {
        m_preamble();
    }
    for (const auto& c : m_comparisons) {
        for (const auto& [name, time] : m_times) {
            if (name.compare(0, c.ours.size(), c.ours) != 0) {
                continue;
            }
            const std::string args = name.substr(c.ours.size());
            if (!args.empty() && args.front() != '/') {
                continue;
            }
            const auto peer = m_times.find(c.peer + args);
            if (peer == m_times.end() || time <= 0 || peer->second <= 0) {
                continue;
            }
            const double ratio = c.ours_over_peer ? time / peer->second : peer->second / time;
            std::printf("%-44s vs %-28s: %.2fx %s\n", name.c_str(), peer->first.c_str(), ratio,
                        c.label.c_str());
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
    return 0;
}

}  // namespace Kavro::Bench
