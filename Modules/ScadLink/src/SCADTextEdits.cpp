#include "SCADTextEdits.h"

#include <QStringView>
#include <algorithm>
#include <utility>

namespace Kavro {

namespace {

// How many elements may differ before a comparison gives up (its memory grows with the square).
constexpr int kMaxLineDifferences = 1000;
constexpr int kMaxCharDifferences = 1000;
// Line runs longer than this (in characters) are replaced whole.
constexpr qsizetype kMaxCharRun = 20000;

// A run a[a0, a1) that became b[b0, b1).
struct Run {
    int a0;
    int a1;
    int b0;
    int b1;
};

// Myers' comparison of a[0, n) and b[0, m) (`same(i, j)`: a[i] equals b[j]): the runs that
// differ, or false when more than `max_d` elements do.
template <class Same>
bool DifferingRuns(int n, int m, Same same, int max_d, std::vector<Run>& runs) {
    const int limit = std::min(n + m, max_d);
    const int offset = limit + 1;
    std::vector<int> v(size_t(2 * limit + 3), 0);  // furthest x on diagonal k, at k + offset
    std::vector<std::vector<int>> trace;           // v[-d, d] after step d
    int steps = -1;
    for (int d = 0; d <= limit && steps < 0; ++d) {
        for (int k = -d; k <= d; k += 2) {
            const bool down = k == -d || (k != d && v[offset + k - 1] < v[offset + k + 1]);
            int x = down ? v[offset + k + 1] : v[offset + k - 1] + 1;
            int y = x - k;
            while (x < n && y < m && same(x, y)) {
                ++x;
                ++y;
            }
            v[offset + k] = x;
            if (x >= n && y >= m) {
                steps = d;
                break;
            }
        }
        trace.emplace_back(v.begin() + (offset - d), v.begin() + (offset + d + 1));
    }
    if (steps < 0) {
        return false;
    }
    // Back from the end: the pairs that match, last first.
    std::vector<std::pair<int, int>> matches;
    int x = n;
    int y = m;
    for (int d = steps; d > 0; --d) {
        const std::vector<int>& before = trace[size_t(d - 1)];  // v[-(d-1), d-1]
        const int k = x - y;
        const bool down =
            k == -d || (k != d && before[size_t(k - 1 + d - 1)] < before[size_t(k + 1 + d - 1)]);
        const int pk = down ? k + 1 : k - 1;
        const int px = before[size_t(pk + d - 1)];
        const int snake = down ? px : px + 1;
        while (x > snake) {
            --x;
            --y;
            matches.emplace_back(x, y);
        }
        x = px;
        y = px - pk;
    }
    while (x > 0 && y > 0) {
        --x;
        --y;
        matches.emplace_back(x, y);
    }
    std::reverse(matches.begin(), matches.end());
    int a = 0;
    int b = 0;
    matches.emplace_back(n, m);
    for (const auto& [i, j] : matches) {
        if (i > a || j > b) {
            runs.push_back({a, i, b, j});
        }
        a = i + 1;
        b = j + 1;
    }
    return true;
}

// The lines of the text, each with its line break.
std::vector<QStringView> Lines(QStringView text) {
    std::vector<QStringView> lines;
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        const qsizetype stop = end < 0 ? text.size() : end + 1;
        lines.push_back(text.mid(start, stop - start));
        start = stop;
    }
    return lines;
}

// The characters of a[from, ...) that differ from b, as replacements at `at` in the old text.
void CharEdits(QStringView a, QStringView b, int at, std::vector<SCADTextEdit>& edits) {
    std::vector<Run> runs;
    if (a.size() + b.size() > kMaxCharRun ||
        !DifferingRuns(
            int(a.size()), int(b.size()), [&](int i, int j) { return a[i] == b[j]; },
            kMaxCharDifferences, runs)) {
        runs = {{0, int(a.size()), 0, int(b.size())}};
    }
    for (const Run& run : runs) {
        edits.push_back({at + run.a0, at + run.a1, b.mid(run.b0, run.b1 - run.b0).toString()});
    }
}

}  // namespace

std::vector<SCADTextEdit> SCADTextEdits(const QString& before, const QString& after) {
    std::vector<SCADTextEdit> edits;
    if (before == after) {
        return edits;
    }
    // What both begin and end with stays; the part between is compared line by line.
    const qsizetype most = std::min(before.size(), after.size());
    qsizetype head = 0;
    while (head < most && before[head] == after[head]) {
        ++head;
    }
    qsizetype tail = 0;
    while (tail < most - head &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) {
        ++tail;
    }
    const QStringView a = QStringView(before).mid(head, before.size() - head - tail);
    const QStringView b = QStringView(after).mid(head, after.size() - head - tail);
    const std::vector<QStringView> a_lines = Lines(a);
    const std::vector<QStringView> b_lines = Lines(b);
    std::vector<Run> runs;
    if (!DifferingRuns(
            int(a_lines.size()), int(b_lines.size()),
            [&](int i, int j) { return a_lines[size_t(i)] == b_lines[size_t(j)]; },
            kMaxLineDifferences, runs)) {
        edits.push_back({int(head), int(head + a.size()), b.toString()});
        return edits;
    }
    // Where each line starts in its text.
    const auto starts = [](const std::vector<QStringView>& lines, QStringView text) {
        std::vector<qsizetype> out;
        for (const QStringView line : lines) {
            out.push_back(line.data() - text.data());
        }
        out.push_back(text.size());
        return out;
    };
    const std::vector<qsizetype> a_at = starts(a_lines, a);
    const std::vector<qsizetype> b_at = starts(b_lines, b);
    for (const Run& run : runs) {
        const qsizetype a0 = a_at[size_t(run.a0)];
        const qsizetype b0 = b_at[size_t(run.b0)];
        CharEdits(a.mid(a0, a_at[size_t(run.a1)] - a0), b.mid(b0, b_at[size_t(run.b1)] - b0),
                  int(head + a0), edits);
    }
    return edits;
}

}  // namespace Kavro
