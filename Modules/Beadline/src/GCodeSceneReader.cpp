#include "GCodeSceneReader.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "Beadline/GCodeLineReader.h"
#include "Filegate/FactoryParameters.h"
#include "Filegate/MappedFile.h"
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

class SceneBuilder {
public:
    SceneBuilder(FactoryParameters& parameters, u64 max_points)
        : m_parameters(parameters), m_max_points(max_points) {}

    enum class Outcome { e_done, e_cancelled, e_too_many };

    Outcome read(const char* data, u64 size) {
        const char* p = data;
        const char* end = data + size;
        if (size >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) {
            p += 3;
        }
        while (p < end) {
            const char* line_end = nullptr;
            for (const char* from = p;;) {
                const char* chunk_end =
                    end - from > i64(kCancelStride) ? from + kCancelStride : end;
                line_end =
                    static_cast<const char*>(std::memchr(from, '\n', size_t(chunk_end - from)));
                if (line_end || chunk_end == end) {
                    break;
                }
                if (m_parameters.isCancelled()) {
                    return Outcome::e_cancelled;
                }
                from = chunk_end;
            }
            if (!line_end) {
                line_end = end;
            }
            // A lone carriage return ends a line too; one before the line feed is a blank.
            for (const char* s = p;;) {
                const char* cr =
                    static_cast<const char*>(std::memchr(s, '\r', size_t(line_end - s)));
                const char* e = cr && cr + 1 < line_end ? cr : line_end;
                if (const Outcome o = line(s, e); o != Outcome::e_done) {
                    return o;
                }
                if (e == line_end) {
                    break;
                }
                s = e + 1;
            }
            p = line_end == end ? end : line_end + 1;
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
    Outcome line(const char* begin, const char* end) {
        ++m_line_number;
        if (m_line_number % kLinesPerCancelCheck == 0 && m_parameters.isCancelled()) {
            return Outcome::e_cancelled;
        }
        GCodeLine& w = m_line;
        static const std::function<bool()> kNoCancel;
        const std::function<bool()>* cancel = &kNoCancel;
        std::function<bool()> asking;
        if (u64(end - begin) > kCancelStride) {
            asking = [this] { return m_parameters.isCancelled(); };
            cancel = &asking;
        }
        if (!ReadGCodeLine(begin, end, w, *cancel)) {
            return w.cancelled ? Outcome::e_cancelled : Outcome::e_done;
        }
        if (w.rejected) {
            reject(u32(__builtin_popcount(w.rejected)));
        }
        if (!w.has_code) {
            return Outcome::e_done;
        }
        if (w.command == 'M') {
            if (w.code == 82) {
                m_absolute_e = true;
            } else if (w.code == 83) {
                m_absolute_e = false;
            }
            return Outcome::e_done;
        }
        if (w.command != 'G') {
            return Outcome::e_done;
        }
        // Arcs (G2, G3) move to their end point at least.
        if (w.code == 0 || w.code == 1 || w.code == 2 || w.code == 3) {
            return move();
        }
        if (w.code == 28) {
            m_x = m_y = m_z = m_e = 0;
        } else if (w.code == 90) {
            m_absolute = true;
        } else if (w.code == 91) {
            m_absolute = false;
        } else if (w.code == 92) {
            setAxis('X', m_x, kMaxCoordinate, false);
            setAxis('Y', m_y, kMaxCoordinate, false);
            setAxis('Z', m_z, kMaxCoordinate, false);
            setAxis('E', m_e, kMaxExtrusion, false);
        }
        return Outcome::e_done;
    }

    // The word's value (added when `relative`) into `target` when both it and the result are
    // within `limit`; otherwise it counts as rejected. True when the word was taken.
    bool setAxis(char letter, double& target, double limit, bool relative) {
        if (!m_line.has(letter)) {
            return false;
        }
        const double v = m_line.value(letter);
        const double next = relative ? target + v : v;
        if (!(std::fabs(v) <= limit) || !(std::fabs(next) <= limit)) {
            reject(1);
            return false;
        }
        target = next;
        return true;
    }

    Outcome move() {
        double x = m_x, y = m_y, z = m_z, e = m_e;
        setAxis('X', x, kMaxCoordinate, !m_absolute);
        setAxis('Y', y, kMaxCoordinate, !m_absolute);
        const bool has_z = setAxis('Z', z, kMaxCoordinate, !m_absolute);
        bool extruding = false;
        if (setAxis('E', e, kMaxExtrusion, !m_absolute_e)) {
            extruding = m_absolute_e ? e > m_e : m_line.value('E') > 0;
        }
        // Only a move that does not extrude starts a layer: vase mode raises Z while printing.
        if (has_z && z != m_layer_z && !extruding) {
            flush();
            m_layer_z = z;
        }
        if (++m_total_points > m_max_points) {
            return Outcome::e_too_many;
        }
        m_pending.push_back({float(x), float(y), float(z), extruding});
        m_x = x;
        m_y = y;
        m_z = z;
        m_e = e;
        return Outcome::e_done;
    }

    void reject(u32 count) {
        if (m_rejected == 0) {
            m_first_rejected_line = m_line_number;
        }
        m_rejected += count;
    }

    void flush() {
        const u32 n = m_pending.size();
        if (n >= 2) {
            Model layer = m_scene.createChild();
            String name("Layer ");
            StringStream<u32>::toString(name, m_layer_counter);
            layer.setName(name);
            layer.setTypeName("gcode_layer");
            DynamicPointer<Geometry> geometry = layer.createChildGeometry();
            geometry->setGeometryType(GeometryType::e_lines);
            geometry->setupVertexTable(n, 5, 0, 5, 0, 0, 0, 0);
            TableColumnBuffer<float>& positions = geometry->positions();
            TableColumnBuffer<u8>& colors = geometry->colors();
            const u32 first = geometry->vertexOffset();
            if (m_indices.size() < n) {
                m_indices.reserve(n);
                for (u32 i = m_indices.size(); i < n; ++i) {
                    m_indices.push_back(i);
                }
            }
            for (u32 i = 0; i < n; ++i) {
                const PendingPoint& point = m_pending[i];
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
                                    m_indices.data(), n);
            geometry->updateVertexColumns(true, true);
            geometry->updatePrimitiveColumns(true);
            geometry->updateModifiedTime();
        }
        m_pending.clear();
        ++m_layer_counter;
    }

    FactoryParameters& m_parameters;
    const u64 m_max_points;
    Scene m_scene{StringView()};
    GCodeLine m_line;
    double m_x = 0, m_y = 0, m_z = 0, m_e = 0;
    bool m_absolute = true;
    bool m_absolute_e = true;
    double m_layer_z = 0;
    Buffer<PendingPoint> m_pending;
    Buffer<u32> m_indices;
    u32 m_layer_counter = 0;
    u64 m_total_points = 0;
    u64 m_line_number = 0;
    u64 m_rejected = 0;
    u64 m_first_rejected_line = 0;
};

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

bool ReadGCodeScene(FactoryParameters& parameters, u64 max_points) {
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
    const MappedFile bytes(file.path());
    if (!bytes.isOpen()) {
        return FailToOpen(log, TR("the file cannot be read"));
    }
    const char* data = reinterpret_cast<const char*>(bytes.data());
    const u64 size = data ? bytes.size() : 0;
    if (size > 0 && std::memchr(data, '\0', size_t(std::min(size, kBinaryProbe)))) {
        return FailToOpen(log, TR("it holds binary data, not G-Code text"));
    }

    auto builder = std::make_unique<SceneBuilder>(parameters, max_points);
    builder->scene().setName(file.getPath(PathPart::e_name));
    const SceneBuilder::Outcome outcome = builder->read(data, size);
    if (outcome == SceneBuilder::Outcome::e_cancelled) {
        return false;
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
