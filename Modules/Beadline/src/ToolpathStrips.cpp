/*
 * Groups toolpath segments into one line strip set per print feature for drawing, with each
 * feature's time and volume. Walk runs twice over the same segments: first with Counter to size
 * each feature's point and index arrays, then with Filler, which writes straight into those arrays
 * through raw pointers. Both passes must therefore make the same calls in the same order. Within a
 * feature's indices, kStripRestart separates its strips.
 */
#include "ToolpathStrips.h"

#include <array>
#include <cmath>

namespace Kavro {
namespace {

constexpr u32 kFeatureSlots = 256;

// Walks the segments once; Sink decides whether points are counted or stored.
template <class Sink>
void Walk(const Buffer<ToolpathSegment>& segments, Sink& sink) {
    // Marks that no strip is open.
    constexpr u32 kNone = 0xFFFFFFFFu;
    u32 current = kNone;
    bool open = false;
    bool has_previous = false;
    StripPoint previous{0.0, 0.0, 0.0};
    const auto close = [&] {
        if (current != kNone && open) {
            sink.restart(current);
        }
        open = false;
    };
    for (const ToolpathSegment& s : segments) {
        const StripPoint point{s.x, s.y, s.z};
        // A segment with NaN width ends the strip but still becomes `previous`, so the next strip
        // starts from its point.
        if (std::isnan(s.width)) {
            close();
            current = kNone;
        } else {
            // The u8 cast keeps the slot index below 256.
            const u32 feature = static_cast<u8>(s.feature);
            if (feature != current) {
                close();
                // A new strip starts from the previous point, so features join without a gap.
                // After A at p0 and p1, a B segment at p2 gives B the points p1 and p2. The very
                // first strip has no previous point and repeats its first point.
                sink.point(feature, has_previous ? previous : point);
                current = feature;
                open = true;
            }
            sink.point(feature, point);
            if (has_previous) {
                sink.move(feature, previous, point, s);
            }
        }
        previous = point;
        has_previous = true;
    }
    // Every open strip, the last one included, ends with a restart index.
    close();
}

struct Counter {
    std::array<u32, kFeatureSlots> points{};
    std::array<u32, kFeatureSlots> indices{};
    // Each point takes one point slot and one index; a restart takes one index only.
    void point(u32 f, const StripPoint&) {
        ++points[f];
        ++indices[f];
    }
    void restart(u32 f) { ++indices[f]; }
    void move(u32, const StripPoint&, const StripPoint&, const ToolpathSegment&) {}
};

// Writes into storage sized by the Counter.
struct Filler {
    struct Slot {
        StripPoint* points = nullptr;
        u32* indices = nullptr;
        u32 point_count = 0;
        u32 index_count = 0;
        double time = 0.0;
        double volume = 0.0;
    };
    std::array<Slot, kFeatureSlots> slots{};

    void point(u32 f, const StripPoint& p) {
        Slot& s = slots[f];
        s.indices[s.index_count++] = s.point_count;
        s.points[s.point_count++] = p;
    }
    void restart(u32 f) {
        Slot& s = slots[f];
        s.indices[s.index_count++] = kStripRestart;
    }
    void move(u32 f, const StripPoint& from, const StripPoint& to, const ToolpathSegment& seg) {
        Slot& s = slots[f];
        const double dx = to.x - from.x;
        const double dy = to.y - from.y;
        const double dz = to.z - from.z;
        const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
        // A speed of zero or less adds no time, but the volume still grows.
        if (seg.speed > 0.0) {
            s.time += length / seg.speed;
        }
        // Volume is length × width × layer height: 10 × 0.4 × 0.2 = 0.8.
        s.volume += length * seg.width * seg.layer_height;
    }
};

}  // namespace

Buffer<FeatureStrips> BuildFeatureStrips(const Buffer<ToolpathSegment>& segments) {
    Counter counter;
    Walk(segments, counter);

    u32 used = 0;
    for (u32 f = 0; f < kFeatureSlots; ++f) {
        used += counter.points[f] > 0 ? 1 : 0;
    }
    Buffer<FeatureStrips> out;
    // With the capacity reserved, emplace_back does not reallocate `out` while the filler holds
    // pointers into its buffers.
    out.reserve(used);
    Filler filler;
    for (u32 f = 0; f < kFeatureSlots; ++f) {
        if (counter.points[f] == 0) {
            continue;
        }
        FeatureStrips& strips = out.emplace_back();
        strips.feature = static_cast<PrintFeature>(f);
        // The capacity is set before the resize, so data() stays where the filler will write and
        // the counted sizes are filled exactly.
        strips.points.setCapacity(counter.points[f]);
        strips.points.resize(counter.points[f]);
        strips.indices.setCapacity(counter.indices[f]);
        strips.indices.resize(counter.indices[f]);
        filler.slots[f].points = strips.points.data();
        filler.slots[f].indices = strips.indices.data();
    }
    Walk(segments, filler);
    for (FeatureStrips& strips : out) {
        // The feature converts back to the slot index that the walk used.
        const Filler::Slot& slot = filler.slots[static_cast<u8>(strips.feature)];
        strips.time = slot.time;
        strips.volume = slot.volume;
    }
    return out;
}

}  // namespace Kavro
