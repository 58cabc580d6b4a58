/*
 * Registers an STL reader and writer with the I/O framework and connects them to StlCodec. Reading
 * opens the file once and peeks at its first bytes to choose ASCII or binary. It estimates the
 * memory the read will take and refuses it above ReadMemoryLimit, then parses into one geometry
 * and adds a scene with a mesh child per solid under the lookup's write lock. Writing gathers
 * every chosen geometry's triangles in file units, serialises them as binary or ASCII STL and
 * hands the bytes to File::WriteAtomically. Failures are logged through a local fail lambda; a
 * cancelled read or write returns false with no message.
 */
#include "Filegate/ModelFactory.h"

#include <cmath>
#include <cstring>
#include <new>

#include "ChosenGeometry.h"
#include "Filegate/MappedFile.h"
#include "Filegate/StlCodec.h"
#include "Plintor/File.h"
#include "ReadableFile.h"
#include "Scenia/DesignObjectLookup.h"
#include "Scenia/Geometry.h"
#include "Scenia/Material.h"
#include "Scenia/Scene.h"
#include "Scenia/TriangleExtractor.h"

namespace Kavro {

namespace {

// STL files are in millimetres; the scene is in metres.
const Matrix4d kMillimetresToScene = Matrix4d::Scale(0.001);
// 3 << 30 bytes is 3 GiB, the largest STL file either read path accepts.
constexpr u64 kMaxStlFileSize = u64(3) << 30;

FileFormat StlFormat(bool read) {
    return FileFormat(TR("STL File"), ".stl", read, !read);
}

FileFormat StlAsciiFormat() {
    return FileFormat(TR("STL File (ASCII)"), ".stl", false, true);
}

// Formats are told apart by English name, because both write formats share the .stl extension.
bool WantsAscii(const FactoryParameters& parameters) {
    const FileFormat format = parameters.format();
    return format.name.englishText() == StlAsciiFormat().name.englishText();
}

}  // namespace

// One factory per process, created on first use. Its constructor registers it through
// EnableFactory.
ModelFactory& ModelFactory::DefaultFactory() {
    static ModelFactory factory;
    return factory;
}

ModelFactory::ModelFactory() : IOFactory(FactoryID()) {
    EnableFactory(*this);
}

ModelFactory::~ModelFactory() = default;

// Binary and ASCII are both offered for writing. Reading takes one format because the reader
// detects which kind a file is.
void ModelFactory::getSupportedFormats(Buffer<FileFormat>& out, bool read) const {
    if (read) {
        out.push_back(StlFormat(true));
    } else {
        out.push_back(StlFormat(false));
        out.push_back(StlAsciiFormat());
    }
}

FactoryFeatures ModelFactory::factoryFeatures(const FactoryParameters&, bool read) const {
    FactoryFeatures features;
    features.set(read ? FactoryFeature::e_read : FactoryFeature::e_write)
        .set(FactoryFeature::e_geometry)
        .set(FactoryFeature::e_normals)
        .set(FactoryFeature::e_binary)
        .set(FactoryFeature::e_cancel);
    return features;
}

namespace {

// Geometry bytes per triangle: three corners with a float position and normal each, and the
// two index channels.
constexpr u64 kBytesPerTriangle = 3 * (12 + 12) + 2 * 3 * 4;
// The shortest facet an ASCII file can hold ("facet normal 0 0 0 outer loop vertex 0 0 0 ...").
constexpr u64 kShortestAsciiFacet = 90;

// What reading a file of `size` bytes takes at most: a binary file streams, an ASCII file is
// held whole while its triangles are gathered and then copied into the geometry.
u64 MemoryNeeded(u64 size, bool ascii, u32 binary_count) {
    // Binary example: a count of 1000 in a file at least as large as the header plus 1000 records
    // gives 1000 * 96 = 96000 bytes. A count larger than the file can hold gives 0, so the reader,
    // not the memory check, reports the file.
    if (!ascii) {
        // A count the file cannot hold is the reader's to refuse.
        const bool fits =
            StlCodec::kHeaderSize + u64(binary_count) * StlCodec::kTriangleSize <= size;
        return fits ? u64(binary_count) * kBytesPerTriangle : 0;
    }
    // Each possible facet adds 96 geometry bytes plus 72 for the position and normal buffers
    // ReadAscii fills before copying. So a 900-byte file needs 900 + 10 * 168 = 2580 bytes.
    return size + size / kShortestAsciiFacet * (kBytesPerTriangle + 2 * 3 * 12);
}

TranslatedString NotEnoughMemory(u64 bytes) {
    // Rounds up to whole mebibytes: 1 byte gives 1, and 1048577 bytes give 2.
    return TR("not enough memory to read it: about [count] MB needed")
        .replace("[count]", String::Number((bytes + (u64(1) << 20) - 1) >> 20));
}

// One "mesh" child per solid; the geometry is shared when the file holds one solid.
void AddSolids(Scene& scene, const StlCodec::ReadResult& result,
               const DynamicPointer<Geometry>& geometry, StringView stem) {
    // A single solid's range is the whole geometry, so the parsed geometry is attached as it is.
    // With several solids, each model gets a copy of its own triangle range.
    const bool several = result.solids.size() > 1;
    for (const StlCodec::Solid& solid : result.solids) {
        Model model = scene.createChild();
        model.setTypeName("mesh");
        // Binary files and unnamed ASCII solids take the file's stem as the model name.
        model.setName(solid.name.empty() ? stem : StringView(solid.name));
        DynamicPointer<Geometry> part = geometry;
        if (several) {
            part = DynamicPointer<Geometry>::Create();
            StlCodec::CopyTriangles(*geometry, solid.first, solid.count, *part);
        }
        part->setName(model.name());
        model.setGeometryChild(part);
        model.createChildMaterial(false);
        model.updateModifiedTime();
    }
}

}  // namespace

bool ModelFactory::readFile(FactoryParameters& parameters) {
    const File file = parameters.file();
    const LogPtr& log = parameters.log;
    const String shown = file.getPath(PathPart::e_name_and_extension);
    // Every failure is logged with the file's name and extension and makes readFile return false.
    auto fail = [&](const TranslatedString& reason) {
        log.addMessage(TR("Cannot read [file]: [error]")
                           .replace("[file]", shown)
                           .replace("[error]", reason.text()),
                       150);
        return false;
    };
    if (!parameters.lookup) {
        return fail(TR("no scene to read into"));
    }
    // The file stays open for the whole read. The binary reader pulls its records from this
    // descriptor, so the size checked here and the bytes parsed come from the same opened file.
    const ReadableFile opened(file.path());
    if (opened.failure() != MappedFile::Failure::e_none) {
        return fail(MappedFile::Describe(opened.failure(), opened.systemError()));
    }
    // The size of the opened file: the one the reader works with.
    const u64 size = opened.size();
    if (size > kMaxStlFileSize) {
        return fail(TR("the file is too large"));
    }
    log.setProgress(std::nan(""));

    u8 head[512];
    // At most 512 bytes decide the format; shorter files are read whole.
    const u64 head_size = opened.readAt(0, head, std::min<u64>(size, sizeof(head)));
    const bool ascii = StlCodec::LooksAscii(head, head_size, size);
    // The binary triangle count sits little-endian right after the 80 header bytes. It is read
    // only when the head holds a full header, and is 0 otherwise.
    const u32 binary_count =
        head_size >= StlCodec::kHeaderSize
            ? u32(head[80]) | (u32(head[81]) << 8) | (u32(head[82]) << 16) | (u32(head[83]) << 24)
            : 0;
    // The estimate is made before anything is allocated. A file too big for memory therefore fails
    // up front, with a size in the message.
    const u64 needed = MemoryNeeded(size, ascii, binary_count);
    if (needed > ReadMemoryLimit()) {
        return fail(NotEnoughMemory(needed));
    }

    auto geometry = DynamicPointer<Geometry>::Create();
    const Matrix4d to_scene = kMillimetresToScene * parameters.options.fileToScene();
    const auto cancelled = [&parameters] { return parameters.isCancelled(); };
    StlCodec::ReadResult result;
    try {
        if (ascii) {
            // ASCII is parsed from memory, so the file is opened again by path and loaded whole,
            // mapped or copied. A failure here is reported with MappedFile's own message, or with
            // the memory estimate when allocation failed.
            const MappedFile bytes(file.path(), kMaxStlFileSize);
            if (!bytes.isOpen()) {
                return fail(bytes.failure() == MappedFile::Failure::e_no_memory
                                ? NotEnoughMemory(needed)
                                : bytes.error());
            }
            result = StlCodec::Read(bytes.data(), bytes.size(), to_scene, *geometry, cancelled);
        } else if (size == 0) {
            result.error = TR("The STL file is empty");
        } else {
            // The binary reader pulls chunks through the already opened descriptor's readAt, so
            // the file is not loaded whole.
            result = StlCodec::ReadBinary(
                [&opened](u64 offset, u8* out, u64 n) { return opened.readAt(offset, out, n); },
                size, to_scene, *geometry, cancelled);
        }
    } catch (const std::bad_alloc&) {
        return fail(NotEnoughMemory(needed));
    }
    // A failed result without error text is a cancellation, which is not logged.
    if (!result.ok) {
        if (result.error.empty()) {
            return false;  // cancelled
        }
        return fail(result.error);
    }
    // Bytes after the counted records are not read. A warning is logged only when they could hold
    // at least one more whole record, so shorter padding stays silent.
    if (result.binary && result.trailing_bytes >= StlCodec::kTriangleSize) {
        log.addMessage(TR("[file] holds [count] bytes after the triangles its header counts; "
                          "they were not read")
                           .replace("[file]", shown)
                           .replace("[count]", String::Number(result.trailing_bytes)),
                       50);
    }

    // The scene is built and validated before the write lock is taken, so the lock covers only the
    // insertion.
    Scene scene(file);
    AddSolids(scene, result, geometry, file.getPath(PathPart::e_name));
    scene.updateModifiedTime();
    if (parameters.validate) {
        scene.validate(true);
    }
    {
        WLock lock = parameters.lookup->writeLock();
        parameters.lookup->addScene(scene);
    }
    // The new scene's id is passed back to the caller through parameters.models.
    parameters.models.push_back(scene.id());
    log.setProgress(1.0);
    return true;
}

bool ModelFactory::writeFile(FactoryParameters& parameters) {
    const File file = parameters.file();
    const LogPtr& log = parameters.log;
    const String shown = file.getPath(PathPart::e_name_and_extension);
    auto fail = [&](const TranslatedString& reason) {
        log.addMessage(TR("Cannot write [file]: [error]")
                           .replace("[file]", shown)
                           .replace("[error]", reason.text()),
                       150);
        return false;
    };
    if (!parameters.lookup || parameters.models.empty()) {
        return fail(TR("no models to write"));
    }
    if (file.empty()) {
        return fail(TR("no file given"));
    }
    bool ok_inverse = true;
    // to_file undoes the read transform, so written coordinates come out in the file's
    // millimetres. An option matrix that cannot be inverted fails here, before any geometry is
    // visited.
    const Matrix4d to_file =
        (kMillimetresToScene * parameters.options.fileToScene()).inverse(&ok_inverse);
    if (!ok_inverse) {
        return fail(TR("the unit matrix cannot be inverted"));
    }

    const bool ascii = WantsAscii(parameters);
    Buffer<StlCodec::Triangle> triangles;
    bool cancelled = false;
    // The cancelled flag, not the callback's return value, tells the code below that a cancel
    // stopped the gathering, rather than the models being empty.
    ForEachChosenGeometry(
        parameters, [&](const Model& model, const DynamicPointer<Geometry>& geometry) {
            if (parameters.isCancelled()) {
                cancelled = true;
                return false;
            }
            // The geometry transform, the model's complete transform and to_file are combined once
            // per geometry. Each triangle then goes straight from local coordinates to file units.
            const Matrix4d m = geometry->transform() * model.getCompleteTransform() * to_file;
            // The definition channel is preferred. A geometry without definition primitives is
            // written from its render channel.
            const PrimitiveProperty channel =
                geometry->primitiveCount(PrimitiveProperty::e_definition) > 0
                    ? PrimitiveProperty::e_definition
                    : PrimitiveProperty::e_render;
            TriangleExtractor::ForEachTransformedTriangle(
                *geometry, channel, m, [&](const Vector3d(&p)[3]) {
                    StlCodec::Triangle t;
                    for (u32 k = 0; k < 3; ++k) {
                        t.v[k] = Vector3f(p[k]);
                    }
                    // The facet normal is recomputed from the transformed corners, not taken from
                    // the geometry. A zero-area triangle gets a zero normal.
                    Vector3d n = (p[1] - p[0]).cross(p[2] - p[0]);
                    const double len = n.magnitude();
                    t.normal = len > 0 ? Vector3f(n / len) : Vector3f();
                    // The sum of the nine coordinates is NaN or infinite whenever any one of them
                    // is. Triangles with a non-finite corner are therefore left out.
                    if (std::isfinite(p[0][0] + p[0][1] + p[0][2] + p[1][0] + p[1][1] + p[1][2] +
                                      p[2][0] + p[2][1] + p[2][2])) {
                        triangles.push_back(t);
                    }
                });
            return true;
        });
    if (cancelled) {
        return false;
    }
    // Nothing to write is refused rather than producing an empty STL.
    if (triangles.empty()) {
        return fail(TR("the chosen models hold no triangles"));
    }

    String out;
    if (ascii) {
        // Every triangle goes into a single solid block.
        out.append("solid kavro\n");
        for (const StlCodec::Triangle& t : triangles) {
            StlCodec::AppendAscii(out, t);
        }
        out.append("endsolid kavro\n");
    } else {
        // The binary size is known ahead: the header plus one fixed-size record per triangle.
        out.reserve(u32(StlCodec::kHeaderSize + u64(triangles.size()) * StlCodec::kTriangleSize));
        StlCodec::WriteBinaryHeader(out, triangles.size(), "Binary STL written by Kavro Orlix");
        for (const StlCodec::Triangle& t : triangles) {
            StlCodec::AppendBinary(out, t);
        }
    }
    String reason;
    // The failure reason comes back untranslated and is logged as it is.
    if (!File::WriteAtomically(file, out, false, &reason)) {
        return fail(TranslatedString::DirectString(reason));
    }
    log.setProgress(1.0);
    return true;
}

}  // namespace Kavro
