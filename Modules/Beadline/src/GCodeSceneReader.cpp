#include "GCodeSceneReader.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "Beadline/GCodeLineReader.h"
#include "Filegate/FactoryParameters.h"
#include "Filegate/FileWindowReader.h"
#include "GCodeSimpleNumber.h"
#include "Plintor/StringStream.h"
#include "Scenia/DesignObjectLookup.h"
#include "Scenia/Geometry.h"
#include "Scenia/Scene.h"

namespace Kavro {
namespace {

constexpr u64 kBinaryProbe = u64(64) << 10;
constexpr u64 kCancelStride = u64(16) << 20;
constexpr u32 kLinesPerCancelCheck = 10'000;
// Coordinates beyond a kilometre and extrusion beyond 1e9 are not from a printer.
constexpr double kMaxCoordinate = 1e6;
constexpr double kMaxExtrusion = 1e9;
constexpr RGBColor kExtrudingColor{0, 100, 255, 255};
constexpr RGBColor kTravelColor{180, 180, 180, 80};

struct PendingPoint {
    float x, y, z;
    bool extruding;
};

// One line that changes the reader's state, parsed ahead of applying it.
struct LineEvent {
    enum Kind : u8 { e_move, e_home, e_absolute, e_relative, e_set, e_absolute_e, e_relative_e };
    Kind kind;
    u8 present;  // bits 0 to 3: X, Y, Z, E
    u32 line;    // within its chunk, from 1
    double v[4];
};

constexpr char kAxes[4] = {'X', 'Y', 'Z', 'E'};
constexpr double kLimits[4] = {kMaxCoordinate, kMaxCoordinate, kMaxCoordinate, kMaxExtrusion};

constexpr u32 kNoPoint = 0xFFFFFFFFu;

// A chunk's moves applied on its worker from a state only partly known: the modes are guessed,
// the position and the layer height are unknown until the chunk sets them. What depends on the
// state before the chunk is noted, for the applying thread to fill in or, when the guess was
// wrong, to apply the events in order instead.
struct ChunkPoints {
    bool valid = false;
    Buffer<PendingPoint> points;
    Buffer<u32> splits;  // a layer ends before each of these points
    // The geometry of the layer that ends at splits[j], where the worker built it.
    Buffer<DynamicPointer<Geometry>> geometries;
    u8 guessed = 0;  // bit 0: the X/Y/Z mode was used before the chunk set it; bit 1: E's
    bool guess_absolute = true;
    bool guess_absolute_e = true;
    // Points before known_from[axis] hold the axis's position from before the chunk.
    u32 known_from[4] = {kNoPoint, kNoPoint, kNoPoint, kNoPoint};
    // The point whose extruding flag compares its E with the E from before the chunk.
    u32 first_e_point = kNoPoint;
    double first_e = 0;
    // Relative E steps taken before the chunk set E, for the applying thread to add up (a sum
    // beyond the limit would have been left out, so the chunk is then applied in order).
    Buffer<double> e_steps;
    // The first split compares its Z with the layer height from before the chunk.
    bool first_split_guessed = false;
    double first_split_z = 0;
    // The state after the chunk, where known.
    double position[4] = {0, 0, 0, 0};
    bool absolute = true;
    bool absolute_e = true;
    bool absolute_known = false;
    bool absolute_e_known = false;
    bool layer_known = false;
    double layer_z = 0;
    u64 rejected = 0;
    u32 first_rejected = 0;  // line within the chunk
};

// The state-changing lines of [begin, end), read on any thread. Each on its own cache lines, so
// that the workers filling neighbours do not slow each other down.
struct alignas(64) ChunkResult {
    Buffer<LineEvent> events;
    u64 lines = 0;
    u64 rejected = 0;
    u64 first_rejected = 0;  // line within the chunk
    bool cancelled = false;
    std::exception_ptr error;
    ChunkPoints applied;
};

// Starts applying a chunk's events ahead on its worker (see ChunkPoints) with the guessed modes.
void StartAhead(u8 guess, u32 expected_points, ChunkPoints& out) {
    out.guess_absolute = guess & 1u;
    out.guess_absolute_e = (guess >> 1) & 1u;
    out.absolute = out.guess_absolute;
    out.absolute_e = out.guess_absolute_e;
    out.points.reserve(expected_points);
}

// Applies the chunk's next event ahead. False when the outcome would depend on the state
// before the chunk in a way that cannot be filled in later: the chunk is then applied in order.
bool StepAhead(const LineEvent& event, ChunkPoints& out) {
    double* position = out.position;
    const auto know = [&out](u32 axis, u32 from) {
        if (out.known_from[axis] == kNoPoint) {
            out.known_from[axis] = from;
        }
    };
    {
        const u32 count = out.points.size();
        switch (event.kind) {
            case LineEvent::e_absolute_e:
            case LineEvent::e_relative_e:
                out.absolute_e = event.kind == LineEvent::e_absolute_e;
                out.absolute_e_known = true;
                return true;
            case LineEvent::e_absolute:
            case LineEvent::e_relative:
                out.absolute = event.kind == LineEvent::e_absolute;
                out.absolute_known = true;
                return true;
            case LineEvent::e_home:
                for (u32 axis = 0; axis < 4; ++axis) {
                    position[axis] = 0;
                    know(axis, count);
                }
                return true;
            case LineEvent::e_set:
                for (u32 axis = 0; axis < 4; ++axis) {
                    if (event.present & (1u << axis)) {
                        position[axis] = event.v[axis];
                        know(axis, count);
                    }
                }
                return true;
            case LineEvent::e_move:
                break;
        }
        if ((event.present & 7u) && !out.absolute_known) {
            out.guessed |= 1u;
        }
        if ((event.present & 8u) && !out.absolute_e_known) {
            out.guessed |= 2u;
        }
        double next[4] = {position[0], position[1], position[2], position[3]};
        u32 taken = 0;
        bool e_step = false;  // a step of E from an unknown start
        for (u32 axis = 0; axis < 4; ++axis) {
            if (!(event.present & (1u << axis))) {
                continue;
            }
            const bool relative = axis < 3 ? !out.absolute : !out.absolute_e;
            if (relative && out.known_from[axis] == kNoPoint) {
                if (axis < 3) {
                    return false;  // a sum with an unknown start
                }
                // The applying thread adds the steps to the E from before the chunk.
                out.e_steps.push_back(event.v[3]);
                e_step = true;
                taken |= 8u;
                continue;
            }
            const double value = relative ? next[axis] + event.v[axis] : event.v[axis];
            if (!(std::fabs(value) <= kLimits[axis])) {
                if (out.rejected++ == 0) {
                    out.first_rejected = event.line;
                }
                continue;
            }
            next[axis] = value;
            taken |= 1u << axis;
        }
        bool extruding = false;
        if (taken & 8u) {
            if (!out.absolute_e) {
                extruding = event.v[3] > 0;
            } else if (out.known_from[3] != kNoPoint) {
                extruding = next[3] > position[3];
            } else if (!out.e_steps.empty()) {
                return false;  // compared with a sum of unknown start
            } else {
                out.first_e_point = count;
                out.first_e = next[3];
            }
        }
        if ((taken & 4u) && !extruding) {
            if (out.first_e_point == count) {
                return false;  // whether a layer starts depends on the unknown E
            }
            if (!out.layer_known) {
                out.first_split_guessed = true;
                out.first_split_z = next[2];
                out.splits.push_back(count);
                out.layer_z = next[2];
                out.layer_known = true;
            } else if (next[2] != out.layer_z) {
                out.splits.push_back(count);
                out.layer_z = next[2];
            }
        }
        out.points.push_back({float(next[0]), float(next[1]), float(next[2]), extruding});
        if (e_step) {
            taken &= ~8u;
        }
        for (u32 axis = 0; axis < 4; ++axis) {
            if (taken & (1u << axis)) {
                position[axis] = next[axis];
                know(axis, count);
            }
        }
    }
    return true;
}

class ChunkParser {
public:
    // Applies the events ahead too, from the guessed modes.
    ChunkParser(const std::function<bool()>& cancelled, u8 guess, ChunkResult& out)
        : m_cancelled(cancelled), m_guess(guess), m_out(out) {}

    void parse(const char* p, const char* end) {
        // Most lines are moves of about 30 bytes: room for them at once spares regrowing.
        const u32 expected = u32(std::min<u64>(u64(end - p) / 24, u64(1) << 24));
        m_out.events.reserve(expected);
        StartAhead(m_guess, expected, m_out.applied);
        while (p < end && !m_out.cancelled) {
            if (const char* next = simpleLine(p, end)) {
                p = next;
                continue;
            }
            const void* found = std::memchr(p, '\n', size_t(end - p));
            const char* line_end = found ? static_cast<const char*>(found) : end;
            // A lone carriage return ends a line too; one before the line feed is a blank.
            for (const char* s = p; !m_out.cancelled;) {
                const char* cr =
                    static_cast<const char*>(std::memchr(s, '\r', size_t(line_end - s)));
                const char* e = cr && cr + 1 < line_end ? cr : line_end;
                line(s, e);
                if (e == line_end) {
                    break;
                }
                s = e + 1;
            }
            p = line_end == end ? end : line_end + 1;
        }
        m_out.applied.valid = m_ahead && !m_out.cancelled;
    }

private:
    // The common line in one pass: an upper-case G or M command with a plain number, then
    // blank-separated upper-case words with plain numbers, each letter once, ended by a line
    // feed (or CR LF). Reads it as ReadGCodeLine would and returns the start of the next line;
    // null when the line is anything else, for the general path to read.
    const char* simpleLine(const char* p, const char* end) {
        const char command = *p;
        if (command != 'G' && command != 'M') {
            return nullptr;
        }
        double code = 0.0;
        const char* s = p + 1;
        if (!ReadSimpleGCodeNumber(s, end, code, s)) {
            return nullptr;
        }
        u32 present = 0;
        for (;;) {
            if (s == end) {
                return nullptr;
            }
            if (*s == '\n') {
                break;
            }
            if (*s == '\r') {
                if (s + 1 < end && s[1] == '\n') {
                    break;
                }
                return nullptr;
            }
            if (*s != ' ') {
                return nullptr;
            }
            do {
                ++s;
            } while (s < end && *s == ' ');
            if (s == end) {
                return nullptr;
            }
            const char letter = *s;
            if (letter == '\n' || letter == '\r') {
                continue;
            }
            if (letter < 'A' || letter > 'Z') {
                return nullptr;
            }
            const u32 index = u32(letter - 'A');
            if ((present >> index) & 1u) {
                return nullptr;
            }
            double value = 0.0;
            if (!ReadSimpleGCodeNumber(s + 1, end, value, s)) {
                return nullptr;
            }
            present |= 1u << index;
            m_line.values[index] = value;
        }
        const u64 number = ++m_out.lines;
        if (number % kLinesPerCancelCheck == 0 && m_cancelled()) {
            m_out.cancelled = true;
            return end;
        }
        m_line.command = command;
        m_line.has_code = true;
        m_line.code = code;
        m_line.present = present;
        m_line.rejected = 0;
        m_line.comment = nullptr;
        m_line.comment_size = 0;
        m_line.cancelled = false;
        handle(number);
        return *s == '\n' ? s + 1 : s + 2;
    }

    void line(const char* begin, const char* end) {
        const u64 number = ++m_out.lines;
        if (number % kLinesPerCancelCheck == 0 && m_cancelled()) {
            m_out.cancelled = true;
            return;
        }
        static const std::function<bool()> kNever;
        const bool long_line = u64(end - begin) > kCancelStride;
        if (!ReadGCodeLine(begin, end, m_line, long_line ? m_cancelled : kNever)) {
            m_out.cancelled = m_line.cancelled;
            return;
        }
        if (m_line.rejected) {
            reject(number, u32(__builtin_popcount(m_line.rejected)));
        }
        handle(number);
    }

    // Turns the read line into an event when it changes the reader's state.
    void handle(u64 number) {
        if (!m_line.has_code) {
            return;
        }
        const double code = m_line.code;
        LineEvent event;
        if (m_line.command == 'M') {
            if (code != 82 && code != 83) {
                return;
            }
            event.kind = code == 82 ? LineEvent::e_absolute_e : LineEvent::e_relative_e;
        } else if (m_line.command == 'G') {
            // Arcs (G2, G3) move to their end point at least.
            if (code == 0 || code == 1 || code == 2 || code == 3) {
                event.kind = LineEvent::e_move;
            } else if (code == 28) {
                event.kind = LineEvent::e_home;
            } else if (code == 90 || code == 91) {
                event.kind = code == 90 ? LineEvent::e_absolute : LineEvent::e_relative;
            } else if (code == 92) {
                event.kind = LineEvent::e_set;
            } else {
                return;
            }
        } else {
            return;
        }
        event.present = 0;
        event.line = u32(std::min<u64>(number, 0xFFFFFFFFu));
        if (event.kind == LineEvent::e_move || event.kind == LineEvent::e_set) {
            for (u32 axis = 0; axis < 4; ++axis) {
                if (!m_line.has(kAxes[axis])) {
                    continue;
                }
                const double v = m_line.value(kAxes[axis]);
                if (!(std::fabs(v) <= kLimits[axis])) {
                    reject(number, 1);
                    continue;
                }
                event.present |= u8(1u << axis);
                event.v[axis] = v;
            }
        }
        m_out.events.push_back(event);
        m_ahead = m_ahead && StepAhead(event, m_out.applied);
    }

    void reject(u64 line, u32 count) {
        if (m_out.rejected == 0) {
            m_out.first_rejected = line;
        }
        m_out.rejected += count;
    }

    const std::function<bool()>& m_cancelled;
    const u8 m_guess;
    bool m_ahead = true;
    ChunkResult& m_out;
    GCodeLine m_line;
};

// The line strip of one layer's points; `indices` is scratch space, 0, 1, 2 ... as needed.
DynamicPointer<Geometry> BuildLayerGeometry(const PendingPoint* points, u32 n,
                                            Buffer<u32>& indices) {
    DynamicPointer<Geometry> geometry = DynamicPointer<Geometry>::Create();
    geometry->setGeometryType(GeometryType::e_lines);
    geometry->setupVertexTable(n, 5, 0, 5, 0, 0, 0, 0);
    TableColumnBuffer<float>& positions = geometry->positions();
    TableColumnBuffer<u8>& colors = geometry->colors();
    const u32 first = geometry->vertexOffset();
    if (indices.size() < n) {
        indices.reserve(n);
        for (u32 i = indices.size(); i < n; ++i) {
            indices.push_back(i);
        }
    }
    for (u32 i = 0; i < n; ++i) {
        const PendingPoint& point = points[i];
        float* row = positions.row(first + i);
        row[0] = point.x;
        row[1] = point.y;
        row[2] = point.z;
        const RGBColor& c = point.extruding ? kExtrudingColor : kTravelColor;
        u8* color = colors.row(first + i);
        color[0] = c.r;
        color[1] = c.g;
        color[2] = c.b;
        color[3] = c.a;
    }
    geometry->setPrimitives(PrimitiveProperty::e_definition, PrimitiveMode::e_line_strip,
                            indices.data(), n);
    geometry->updateVertexColumns(true, true);
    geometry->updatePrimitiveColumns(true);
    geometry->updateModifiedTime();
    return geometry;
}

// Builds, on the worker, the geometry of the chunk's whole layers whose points need nothing
// from the state before the chunk.
void BuildWholeLayers(ChunkPoints& chunk) {
    u32 settled = 0;  // points from here on are final
    for (u32 axis = 0; axis < 3; ++axis) {
        settled = std::max(settled, chunk.known_from[axis]);
    }
    if (chunk.first_e_point != kNoPoint) {
        settled = std::max(settled, chunk.first_e_point + 1);
    }
    if (!chunk.valid || settled == kNoPoint || chunk.splits.size() < 2) {
        return;
    }
    Buffer<u32> indices;
    chunk.geometries.resize(chunk.splits.size());
    for (u32 j = 1; j < chunk.splits.size(); ++j) {
        const u32 from = chunk.splits[j - 1];
        const u32 n = chunk.splits[j] - from;
        if (from >= settled && n >= 2) {
            chunk.geometries[j] = BuildLayerGeometry(chunk.points.data() + from, n, indices);
        }
    }
}

class SceneBuilder {
public:
    SceneBuilder(FactoryParameters& parameters, u64 max_points, bool apply_ahead)
        : m_parameters(parameters), m_max_points(max_points), m_apply_ahead(apply_ahead) {}

    enum class Outcome { e_done, e_cancelled, e_too_many, e_failed };

    // Reads the file window by window (the first one already loaded, the file with two
    // buffers): the whole lines of a window are parsed in chunks side by side on worker threads
    // while the window before is applied, in order, on this thread, and the window after is
    // read into the other buffer and queued for the workers behind it. An unfinished line at a
    // window's end goes on into the next, shortened to the words that can count, so memory stays
    // bounded by the window.
    Outcome read(FileWindowReader& file) {
        const std::function<bool()> cancelled = [this] { return m_parameters.isCancelled(); };
        const u32 threads = file.size() < kChunkBytes * 2
                                ? 1u
                                : std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
        Window windows[2];
        u32 current = 0;
        Carry carry;
        Loader loader;
        Workers workers(threads > 1 ? threads : 0);
        cut(windows[0], file, carry, threads);
        start(windows[0], workers, cancelled, m_modes);
        loader.readNext(file, carry);
        while (windows[current].loaded) {
            Window& window = windows[current];
            // The next window, read while this one was parsed, is cut and queued behind it.
            loader.join();
            Window& next = windows[1 - current];
            next.chunks.clear();
            next.loaded = false;
            const bool failed = file.failure() != FileWindowReader::Failure::e_none;
            if (!failed) {
                if (loader.got) {
                    cut(next, file, carry, threads);
                } else {
                    carry.done = true;
                }
                start(next, workers, cancelled, m_modes);
            }
            workers.wait(window.batch);
            for (ChunkResult& result : window.results) {
                if (result.error) {
                    std::rethrow_exception(result.error);
                }
                if (result.cancelled) {
                    return Outcome::e_cancelled;
                }
            }
            if (cancelled()) {
                return Outcome::e_cancelled;
            }
            // This window's buffer is free now: the one after the next is read into it while
            // this window is applied.
            if (!failed) {
                loader.readNext(file, carry);
            }
            for (ChunkResult& result : window.results) {
                if (result.rejected > 0) {
                    reject(m_line_base + result.first_rejected, result.rejected);
                }
                if (!take(result.applied)) {
                    for (const LineEvent& event : result.events) {
                        if (!apply(event)) {
                            return Outcome::e_too_many;
                        }
                    }
                }
                m_line_base += result.lines;
                m_modes.store(u8((m_absolute ? 1u : 0u) | (m_absolute_e ? 2u : 0u)),
                              std::memory_order_relaxed);
                result.events = Buffer<LineEvent>();
                result.applied = ChunkPoints();
            }
            if (failed) {
                return Outcome::e_failed;
            }
            current = 1 - current;
        }
        flush();
        return Outcome::e_done;
    }

    u64 points() const { return m_total_points; }
    u32 layers() const { return m_layer_counter; }
    u64 rejected() const { return m_rejected; }
    u64 firstRejectedLine() const { return m_first_rejected_line; }
    Scene& scene() { return m_scene; }

private:
    static constexpr u64 kChunkBytes = u64(1) << 20;

    // Jobs job(0) to job(count - 1), taken by the workers in turn.
    struct Batch {
        std::function<void(size_t)> job;
        size_t next = 0;
        size_t count = 0;
        size_t pending = 0;
    };

    // Chunks being parsed and their results.
    struct Window {
        std::vector<std::pair<const char*, const char*>> chunks;
        std::vector<ChunkResult> results;
        bool loaded = false;  // holds a file window's lines (maybe none)
        Batch batch;
    };

    struct Carry;

    // The thread that reads the next window into the file's other buffer; joined before
    // anything it uses goes.
    struct Loader {
        std::thread thread;
        bool got = false;  // the read gave a window
        std::exception_ptr error;
        Loader() = default;
        Loader(const Loader&) = delete;
        Loader& operator=(const Loader&) = delete;
        ~Loader() {
            if (thread.joinable()) {
                thread.join();
            }
        }
        void readNext(FileWindowReader& file, const Carry& carry);
        // Waits for the read; rethrows what it threw.
        void join() {
            if (thread.joinable()) {
                thread.join();
            }
            if (error) {
                std::rethrow_exception(std::exchange(error, nullptr));
            }
        }
    };

    // Threads kept for the whole read that parse the queued windows' chunks in order (none:
    // the chunks are parsed on the calling thread).
    class Workers {
    public:
        explicit Workers(u32 count) {
            try {
                for (u32 i = 0; i < count; ++i) {
                    m_threads.emplace_back([this] { loop(); });
                }
            } catch (const std::system_error&) {
                // Fewer threads; with none the calling thread parses.
            }
        }
        Workers(const Workers&) = delete;
        Workers& operator=(const Workers&) = delete;
        ~Workers() {
            {
                std::lock_guard lock(m_mutex);
                m_stop = true;
            }
            m_wake.notify_all();
            for (std::thread& thread : m_threads) {
                thread.join();
            }
        }
        // Queues the batch's jobs behind those queued before (with no threads, runs them).
        // The batch stays in place until wait() returns for it.
        void run(Batch& batch, size_t count, std::function<void(size_t)> job) {
            if (m_threads.empty()) {
                for (size_t i = 0; i < count; ++i) {
                    job(i);
                }
                return;
            }
            if (count == 0) {
                return;
            }
            {
                std::lock_guard lock(m_mutex);
                batch.job = std::move(job);
                batch.next = 0;
                batch.count = count;
                batch.pending = count;
                m_queue.push_back(&batch);
            }
            m_wake.notify_all();
        }
        void wait(const Batch& batch) {
            std::unique_lock lock(m_mutex);
            m_done.wait(lock, [&batch] { return batch.pending == 0; });
        }

    private:
        void loop() {
            std::unique_lock lock(m_mutex);
            for (;;) {
                m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
                if (m_stop) {
                    return;
                }
                Batch& batch = *m_queue.front();
                const size_t i = batch.next++;
                if (batch.next == batch.count) {
                    m_queue.pop_front();
                }
                lock.unlock();
                batch.job(i);
                lock.lock();
                if (--batch.pending == 0) {
                    m_done.notify_all();
                }
            }
        }

        std::vector<std::thread> m_threads;
        std::mutex m_mutex;
        std::condition_variable m_wake;
        std::condition_variable m_done;
        std::deque<Batch*> m_queue;
        bool m_stop = false;
    };

    // The unfinished line a file window hands to the next; `done` once the last window is cut.
    struct Carry {
        u64 offset = 0;
        u64 size = 0;
        bool done = false;
        bool started = false;
    };

    // Cuts the whole lines of the file's present window into up to `threads` chunks of at
    // least kChunkBytes, each ending after a line end, and keeps the unfinished last line
    // (all of it in the file's last window) as the carry.
    static void cut(Window& window, FileWindowReader& file, Carry& carry, u32 threads) {
        window.loaded = true;
        char* data = reinterpret_cast<char*>(file.data());
        const char* p = data;
        char* end = data + file.length();
        if (!carry.started) {
            carry.started = true;
            if (file.length() >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) {
                p += 3;
            }
        }
        char* lines_end = end;
        if (file.atEnd()) {
            carry.done = true;
        } else {
            // After the last line feed, or after a later lone carriage return (one at the end
            // may come before a line feed).
            char* first = data + (p - data);
            void* lf = ::memrchr(first, '\n', size_t(end - first));
            char* tail = lf ? static_cast<char*>(lf) + 1 : first;
            if (end - tail > 1) {
                if (void* cr = ::memrchr(tail, '\r', size_t(end - 1 - tail))) {
                    tail = static_cast<char*>(cr) + 1;
                }
            }
            lines_end = tail;
            carry.offset = u64(tail - data);
            carry.size = CompactGCodeLine(tail, end);
        }
        const u64 chunk = std::max<u64>(kChunkBytes, u64(lines_end - p) / threads + 1);
        while (p < lines_end) {
            const char* chunk_end = lines_end;
            if (u64(lines_end - p) > chunk) {
                const void* nl = std::memchr(p + chunk, '\n', size_t(lines_end - p - chunk));
                chunk_end = nl ? static_cast<const char*>(nl) + 1 : lines_end;
            }
            window.chunks.emplace_back(p, chunk_end);
            p = chunk_end;
        }
    }

    // Parses the window's chunks on the workers.
    static void start(Window& window, Workers& workers, const std::function<bool()>& cancelled,
                      const std::atomic<u8>& modes) {
        window.results.assign(window.chunks.size(), ChunkResult());
        workers.run(window.batch, window.chunks.size(), [&window, &cancelled, &modes](size_t i) {
            try {
                ChunkResult& result = window.results[i];
                ChunkParser(cancelled, modes.load(std::memory_order_relaxed), result)
                    .parse(window.chunks[i].first, window.chunks[i].second);
                BuildWholeLayers(result.applied);
            } catch (...) {
                window.results[i].error = std::current_exception();
            }
        });
    }

    // Takes the points a worker applied ahead, filling in what depended on the state before
    // the chunk. False when they cannot be used: the events are then applied in order.
    bool take(ChunkPoints& chunk) {
        if (!m_apply_ahead || !chunk.valid ||
            ((chunk.guessed & 1u) && chunk.guess_absolute != m_absolute) ||
            ((chunk.guessed & 2u) && chunk.guess_absolute_e != m_absolute_e) ||
            (chunk.first_split_guessed && chunk.first_split_z == m_layer_z) ||
            m_total_points + chunk.points.size() > m_max_points) {
            return false;
        }
        double e = m_position[3];
        for (const double step : chunk.e_steps) {
            const double value = e + step;
            if (!(std::fabs(value) <= kMaxExtrusion)) {
                return false;
            }
            e = value;
        }
        PendingPoint* points = chunk.points.data();
        const u32 n = chunk.points.size();
        for (u32 i = 0, end = std::min(chunk.known_from[0], n); i < end; ++i) {
            points[i].x = float(m_position[0]);
        }
        for (u32 i = 0, end = std::min(chunk.known_from[1], n); i < end; ++i) {
            points[i].y = float(m_position[1]);
        }
        for (u32 i = 0, end = std::min(chunk.known_from[2], n); i < end; ++i) {
            points[i].z = float(m_position[2]);
        }
        if (chunk.first_e_point != kNoPoint) {
            points[chunk.first_e_point].extruding = chunk.first_e > m_position[3];
        }
        if (chunk.rejected > 0) {
            reject(m_line_base + chunk.first_rejected, chunk.rejected);
        }
        u32 from = 0;
        for (u32 j = 0; j < chunk.splits.size(); ++j) {
            const u32 split = chunk.splits[j];
            if (j < chunk.geometries.size() && chunk.geometries[j]) {
                flush(points + from, split - from, std::move(chunk.geometries[j]));
            } else if (from == 0 && !m_pending.empty()) {
                for (u32 i = 0; i < split; ++i) {
                    m_pending.push_back(points[i]);
                }
                flush(m_pending.data(), m_pending.size());
                m_pending.clear();
            } else {
                flush(points + from, split - from);
            }
            from = split;
        }
        for (u32 i = from; i < n; ++i) {
            m_pending.push_back(points[i]);
        }
        m_total_points += n;
        for (u32 axis = 0; axis < 4; ++axis) {
            if (chunk.known_from[axis] != kNoPoint) {
                m_position[axis] = chunk.position[axis];
            }
        }
        if (chunk.known_from[3] == kNoPoint) {
            m_position[3] = e;
        }
        if (chunk.absolute_known) {
            m_absolute = chunk.absolute;
        }
        if (chunk.absolute_e_known) {
            m_absolute_e = chunk.absolute_e;
        }
        if (chunk.layer_known) {
            m_layer_z = chunk.layer_z;
        }
        return true;
    }

    // False when the move cap is passed.
    bool apply(const LineEvent& event) {
        switch (event.kind) {
            case LineEvent::e_absolute_e:
            case LineEvent::e_relative_e:
                m_absolute_e = event.kind == LineEvent::e_absolute_e;
                return true;
            case LineEvent::e_absolute:
            case LineEvent::e_relative:
                m_absolute = event.kind == LineEvent::e_absolute;
                return true;
            case LineEvent::e_home:
                m_position[0] = m_position[1] = m_position[2] = m_position[3] = 0;
                return true;
            case LineEvent::e_set:
                for (u32 axis = 0; axis < 4; ++axis) {
                    if (event.present & (1u << axis)) {
                        m_position[axis] = event.v[axis];
                    }
                }
                return true;
            case LineEvent::e_move:
                return move(event);
        }
        return true;
    }

    bool move(const LineEvent& event) {
        double next[4] = {m_position[0], m_position[1], m_position[2], m_position[3]};
        bool taken[4] = {false, false, false, false};
        for (u32 axis = 0; axis < 4; ++axis) {
            if (!(event.present & (1u << axis))) {
                continue;
            }
            const bool relative = axis < 3 ? !m_absolute : !m_absolute_e;
            const double value = relative ? next[axis] + event.v[axis] : event.v[axis];
            if (!(std::fabs(value) <= kLimits[axis])) {
                reject(m_line_base + event.line, 1);
                continue;
            }
            next[axis] = value;
            taken[axis] = true;
        }
        const bool extruding =
            taken[3] && (m_absolute_e ? next[3] > m_position[3] : event.v[3] > 0);
        // Only a move that does not extrude starts a layer: vase mode raises Z while printing.
        if (taken[2] && next[2] != m_layer_z && !extruding) {
            flush();
            m_layer_z = next[2];
        }
        if (++m_total_points > m_max_points) {
            return false;
        }
        m_pending.push_back({float(next[0]), float(next[1]), float(next[2]), extruding});
        for (u32 axis = 0; axis < 4; ++axis) {
            m_position[axis] = next[axis];
        }
        return true;
    }

    void reject(u64 line, u64 count) {
        if (m_rejected == 0) {
            m_first_rejected_line = line;
        }
        m_rejected += count;
    }

    void flush() {
        flush(m_pending.data(), m_pending.size());
        m_pending.clear();
    }

    // Ends a layer of the given points (none when fewer than two).
    void flush(const PendingPoint* points, u32 n,
               DynamicPointer<Geometry> geometry = DynamicPointer<Geometry>()) {
        if (n >= 2) {
            Model layer = m_scene.createChild();
            String name("Layer ");
            StringStream<u32>::toString(name, m_layer_counter);
            layer.setName(name);
            layer.setTypeName("gcode_layer");
            layer.setGeometryChild(geometry ? geometry : BuildLayerGeometry(points, n, m_indices));
        }
        ++m_layer_counter;
    }

    FactoryParameters& m_parameters;
    const u64 m_max_points;
    const bool m_apply_ahead;
    Scene m_scene{StringView()};
    double m_position[4] = {0, 0, 0, 0};  // x, y, z, e
    bool m_absolute = true;
    bool m_absolute_e = true;
    double m_layer_z = 0;
    Buffer<PendingPoint> m_pending;
    std::atomic<u8> m_modes{3};  // the modes after the last chunk applied, for workers to guess
    Buffer<u32> m_indices;
    u32 m_layer_counter = 0;
    u64 m_total_points = 0;
    u64 m_line_base = 0;
    u64 m_rejected = 0;
    u64 m_first_rejected_line = 0;
};

// Reads the window after the one the carry was cut from, unless that was the last one.
void SceneBuilder::Loader::readNext(FileWindowReader& file, const Carry& carry) {
    got = false;
    if (carry.done) {
        return;
    }
    const u64 offset = carry.offset;
    const u64 size = carry.size;
    auto load = [this, &file, offset, size] {
        try {
            got = file.next(offset, size);
        } catch (...) {
            error = std::current_exception();
        }
    };
    try {
        thread = std::thread(load);
    } catch (const std::system_error&) {
        load();
    }
}

}  // namespace

namespace {

bool FailToOpen(const LogPtr& log, const TranslatedString& reason) {
    String text = TR("Failed to open G-Code file").text();
    text.append(": ");
    text.append(reason.text());
    log.addMessage(StringView(text), LogLevel::Error);
    return false;
}

String Decimal(u64 value) {
    String text;
    StringStream<u64>::toString(text, value);
    return text;
}

}  // namespace

bool ReadGCodeScene(FactoryParameters& parameters, u64 max_points, u64 window_size,
                    bool apply_ahead) {
    const LogPtr& log = parameters.log;
    log.setProgress(std::nan(""));
    log.addMessage(TR("Reading G-Code file"), LogLevel::Progress);
    const File file = parameters.file();
    if (!parameters.lookup) {
        return FailToOpen(log, TR("there is no scene to read into"));
    }
    if (file.empty() || !file.isFile()) {
        return FailToOpen(log, TR("the file does not exist"));
    }
    FileWindowReader bytes(file.path(), std::max(window_size, kBinaryProbe), 2);
    if (!bytes.next() && !bytes.isOpen()) {
        return FailToOpen(log, bytes.error());
    }
    if (std::memchr(bytes.data(), '\0', size_t(std::min(bytes.length(), kBinaryProbe)))) {
        return FailToOpen(log, TR("it holds binary data, not G-Code text"));
    }

    auto builder = std::make_unique<SceneBuilder>(parameters, max_points, apply_ahead);
    builder->scene().setName(file.getPath(PathPart::e_name));
    const SceneBuilder::Outcome outcome = builder->read(bytes);
    if (outcome == SceneBuilder::Outcome::e_cancelled) {
        return false;
    }
    if (outcome == SceneBuilder::Outcome::e_failed) {
        return FailToOpen(log, bytes.error());
    }
    if (outcome == SceneBuilder::Outcome::e_too_many) {
        log.addMessage(TR("G-Code file has too many moves (more than [count])")
                           .replace("[count]", Decimal(max_points)),
                       LogLevel::Error);
        return false;
    }
    if (builder->rejected() > 0) {
        log.addMessage(TR("Ignored [count] G-Code values that are not usable numbers (the first "
                          "on line [line])")
                           .replace("[count]", Decimal(builder->rejected()))
                           .replace("[line]", Decimal(builder->firstRejectedLine())),
                       LogLevel::Warning);
    }
    if (builder->points() == 0) {
        log.addMessage(TR("No moves found in G-Code file"), LogLevel::Warning);
    }
    log.addMessage(TR("G-Code import complete"), LogLevel::Progress);
    String layers = Decimal(builder->layers());
    layers.append(" layers imported");
    log.addMessage(TranslatedString::DirectString(layers), LogLevel::Progress);

    Scene& scene = builder->scene();
    scene.setTransform(Matrix4d::Scale(0.001) * parameters.options.fileToScene());
    scene.updateModifiedTime();
    {
        WLock lock = parameters.lookup->writeLock();
        parameters.lookup->addScene(scene);
    }
    parameters.models.push_back(scene.id());
    log.setProgress(1.0);
    return true;
}

}  // namespace Kavro
