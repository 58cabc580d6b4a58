/*
 * Tests the STL reader and writer of ModelFactory::DefaultFactory, in both binary and ASCII. Files
 * are written with WriteStl or built byte by byte with BinaryHeader and AppendTriangle. They are
 * read back with ReadStl, which gathers the triangle count, the bounds and the signed volume, and
 * ExpectCubeAt compares those with the cube that AddCube makes. The tests cover hostile or odd
 * files, unit scaling, the memory limit, naming of solids, trailing data and mirrored models. Each
 * test writes into its own temporary folder from the fixture.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "Filegate/ModelFactory.h"
#include "Plintor/File.h"
#include "Scenia/DesignObjectLookup.h"
#include "Scenia/Geometry.h"
#include "Scenia/ModelIterator.h"
#include "Scenia/Scene.h"
#include "Scenia/ShapeConstructors.h"
#include "Scenia/TriangleExtractor.h"
#include "TestSupport/TestEnvironment.h"

namespace Kavro {
namespace {

File TempFolder(const char* prefix) {
    return File(::Kavro::Test::MakeTempDir(prefix).string().c_str());
}

// A scene with one 2 x 2 x 2 cube (scene units), moved by `offset`.
Model AddCube(DesignObjectLookup& lookup, const Vector3d& offset) {
    Scene scene("Cube");
    Model model = scene.createChild();
    model.setTransform(Matrix4d::Translation(offset));
    DynamicPointer<Geometry> geometry = model.createChildGeometry();
    geometry->setupVertexTable(0);
    ShapeConstructors::RectangularPrism(*geometry);
    lookup.addScene(scene);
    // Returns the scene itself as a Model, so a write covers the whole scene along with its
    // translated child.
    return scene;
}

// What a read produced: success, the triangle count over all models, their combined global bounds,
// and the signed volume.
struct ReadBack {
    bool ok = false;
    u32 triangles = 0;
    Bounds3d bounds;
    double volume = 0;
};

// Each triangle adds one sixth of the scalar triple product of its corners after transformation.
// For a closed mesh wound outward, this sum is the enclosed volume and positive; inward winding
// makes it negative.
ReadBack ReadStl(const File& file, DesignObjectLookup& lookup, const LogPtr& log = {}) {
    ReadBack out;
    Buffer<UUID> models;
    out.ok = ModelFactory::DefaultFactory().readFileWithDefaultSettings(file, lookup, models, log);
    for (const Model& model : lookup.getModelsByID(models)) {
        out.bounds.addBounds(model.getGlobalBounds());
        ModelIterator::parseAll(model, [&](const Model& m, const DynamicPointer<Geometry>& g) {
            // Each vertex goes through the geometry's own transform as well as the model's
            // complete transform, so the bounds and volume are in global scene space.
            const Matrix4d t = g->transform() * m.getCompleteTransform();
            TriangleExtractor::ForEachTriangle(
                *g, PrimitiveProperty::e_render, [&](u32 a, u32 b, u32 c) {
                    ++out.triangles;
                    const Vector3d pa = t.transformPoint(g->position(a));
                    const Vector3d pb = t.transformPoint(g->position(b));
                    const Vector3d pc = t.transformPoint(g->position(c));
                    out.volume += pa.dot(pb.cross(pc)) / 6.0;
                });
            return true;
        });
    }
    return out;
}

// Writes one model, choosing the first listed writable format for binary or the second for ASCII.
bool WriteStl(DesignObjectLookup& lookup, const Model& model, const File& file, bool ascii) {
    FactoryParameters parameters;
    parameters.setFile(file);
    parameters.lookup = &lookup;
    parameters.models.push_back(model.id());
    Buffer<FileFormat> formats;
    ModelFactory::DefaultFactory().getSupportedFormats(formats, false);
    parameters.setFormat(formats[ascii ? 1 : 0]);
    return ModelFactory::DefaultFactory().writeFile(parameters);
}

// A 2 x 2 x 2 cube: bounds at offset ± 1 on each axis, 12 triangles (two per face) and a volume of
// 8.
void ExpectCubeAt(const ReadBack& r, const Vector3d& offset) {
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.triangles, 12u);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_NEAR(r.bounds.min[i], offset[i] - 1, 1e-5);
        EXPECT_NEAR(r.bounds.max[i], offset[i] + 1, 1e-5);
    }
    EXPECT_NEAR(r.volume, 8.0, 1e-4) << "outward winding kept";
}

class StlReaderTest : public ::testing::Test {
protected:
    File folder = TempFolder("stl");
};

TEST_F(StlReaderTest, BinaryAndAsciiCubeRoundTrip) {
    for (const bool ascii : {false, true}) {
        DesignObjectLookup source;
        const Vector3d offset(0.25, -0.5, 3);
        const Model cube = AddCube(source, offset);
        const File file = folder.withPath(ascii ? "cube_ascii.stl" : "cube_binary.stl");
        ASSERT_TRUE(WriteStl(source, cube, file, ascii)) << ascii;
        const Buffer<u8> bytes = file.getData();
        if (ascii) {
            EXPECT_EQ(std::memcmp(bytes.data(), "solid", 5), 0);
        } else {
            // 84 + 12 × 50 = 684 bytes.
            EXPECT_EQ(bytes.size(), 84u + 12u * 50u);
        }
        DesignObjectLookup target;
        ExpectCubeAt(ReadStl(file, target), offset);
    }
}

TEST_F(StlReaderTest, FileUnitsAreMillimetres) {
    DesignObjectLookup source;
    const Model cube = AddCube(source, {0, 0, 0});
    const File file = folder.withPath("mm.stl");
    ASSERT_TRUE(WriteStl(source, cube, file, true));
    const String text = file.getText();
    // A corner at 1 scene unit is written as 1000, a factor of 1000 between scene units and the
    // file's millimetres.
    EXPECT_TRUE(StringView(text).hasSubString("vertex 1000 ", false, 0)) << text.c_str();
}

TEST_F(StlReaderTest, BinaryFileWhoseHeaderSaysSolid) {
    DesignObjectLookup source;
    const Model cube = AddCube(source, {0, 0, 0});
    const File file = folder.withPath("solid_header.stl");
    ASSERT_TRUE(WriteStl(source, cube, file, false));
    Buffer<u8> bytes = file.getData();
    // The header now begins like an ASCII file, so the reader cannot rely on its first word.
    std::memcpy(bytes.data(), "solid facet endsolid", 20);
    bytes.push_back(0);  // a byte after the triangles: the size no longer tells it is binary
    ASSERT_TRUE(
        file.writeData(StringView(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
    DesignObjectLookup target;
    ExpectCubeAt(ReadStl(file, target), {0, 0, 0});
}

// An 80-byte zero header followed by the triangle count in 4 bytes, 84 bytes in all.
Buffer<u8> BinaryHeader(u32 count) {
    Buffer<u8> bytes(84, 0);
    std::memcpy(&bytes[80], &count, 4);
    return bytes;
}

// One 50-byte record: normal (0, 0, 1), vertices (x, 0, 0), (1, 0, 0) and (0, 1, 0), then two zero
// attribute bytes.
void AppendTriangle(Buffer<u8>& bytes, float x) {
    const float values[12] = {0, 0, 1, x, 0, 0, 1, 0, 0, 0, 1, 0};
    const u8* p = reinterpret_cast<const u8*>(values);
    for (u32 i = 0; i < 48; ++i) {
        bytes.push_back(p[i]);
    }
    bytes.push_back(0);
    bytes.push_back(0);
}

TEST_F(StlReaderTest, HostileFilesGiveClearErrors) {
    struct Case {
        const char* name;
        Buffer<u8> bytes;
        const char* message;
    };
    auto text = [](const char* s) {
        return Buffer<u8>(reinterpret_cast<const u8*>(s),
                          reinterpret_cast<const u8*>(s) + std::strlen(s));
    };
    // The header counts 12 triangles, but only 5 records follow: 334 bytes where 684 are needed.
    Buffer<u8> truncated = BinaryHeader(12);
    for (int i = 0; i < 5; ++i) {
        AppendTriangle(truncated, 0);
    }
    // A count of 0xFFFFFFFF with one record present must be refused as "not an STL file" rather
    // than as "truncated".
    Buffer<u8> huge_count = BinaryHeader(0xFFFFFFFFu);
    AppendTriangle(huge_count, 0);
    Buffer<u8> nan_binary = BinaryHeader(2);
    AppendTriangle(nan_binary, 0);
    // Only the second triangle is bad, so the reader must check every triangle, not just the
    // first.
    AppendTriangle(nan_binary, std::numeric_limits<float>::quiet_NaN());
    const char nan_ascii[] =
        "solid x\nfacet normal 0 0 1\nouter loop\nvertex nan 0 0\nvertex 1 0 0\nvertex 0 1 "
        "0\nendloop\nendfacet\nendsolid x\n";
    const char broken_ascii[] =
        "solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 zero 0\nendsolid\n";
    const char empty_ascii[] = "solid x\nendsolid x\n";
    // A PNG's signature and header chunk, then image data.
    Buffer<u8> picture = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A,
                          0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    for (u32 i = 0; picture.size() < 400; ++i) {
        // Fills the picture to 400 bytes, enough to pass the length checks for a binary file.
        picture.push_back(u8(i * 2654435761u >> 24));
    }
    Case cases[] = {
        {"empty", Buffer<u8>(), "empty"},
        {"short", Buffer<u8>(10, 7), "too short"},
        {"truncated", truncated, "truncated"},
        {"huge count", huge_count, "not an STL file"},
        {"plain text",
         text("Just a note, long enough to pass for a header of eighty-four bytes "
              "at the least.\n"),
         "not an STL file"},
        {"picture", picture, "not an STL file"},
        {"zero triangles", BinaryHeader(0), "no triangles"},
        {"nan binary", nan_binary, "not a number"},
        {"nan ascii", text(nan_ascii), "not a number"},
        {"broken ascii", text(broken_ascii), "Malformed ASCII STL file at line 5"},
        {"empty ascii", text(empty_ascii), "no triangles"},
    };
    for (Case& c : cases) {
        // Spaces in a case name become underscores in its file name.
        const File file = folder.withPath(String(c.name).replace(" ", "_") + ".stl");
        ASSERT_TRUE(file.writeData(
            StringView(reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size())));
        DesignObjectLookup lookup;
        auto [log, sink] = LogCollector::Create();
        const ReadBack r = ReadStl(file, lookup, log);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_TRUE(sink->contains(c.message, 150)) << c.name;
        // A failed read adds no objects to the lookup.
        EXPECT_TRUE(lookup.getRootObjects().empty()) << c.name;
    }
}

// Coordinates that fit a float in the file but overflow once scaled to the scene.
TEST_F(StlReaderTest, CoordinatesOverflowingTheSceneScaleAreRefused) {
    // 3e38 is below the float maximum of about 3.4e38; multiplied by 1e4 it exceeds that maximum,
    // and only that read must fail.
    const float huge = 3e38f;
    Buffer<u8> binary = BinaryHeader(1);
    AppendTriangle(binary, huge);
    const std::string ascii =
        "solid x\nfacet normal 0 0 1\nouter loop\nvertex 3e38 0 0\nvertex 1 0 0\nvertex 0 1 "
        "0\nendloop\nendfacet\nendsolid x\n";
    const std::pair<const char*, std::string> cases[] = {
        {"binary", std::string(reinterpret_cast<const char*>(binary.data()), binary.size())},
        {"ascii", ascii}};
    for (const auto& [name, bytes] : cases) {
        const File file = folder.withPath(String(name) + "_overflow.stl");
        ASSERT_TRUE(file.writeData(StringView(bytes.data(), u32(bytes.size()))));
        for (const double unit : {1.0, 1e4}) {
            DesignObjectLookup lookup;
            auto [log, sink] = LogCollector::Create();
            FactoryParameters parameters;
            parameters.setFile(file);
            parameters.lookup = &lookup;
            parameters.log = log;
            // Scales the read coordinates; 1.0 leaves them unchanged.
            parameters.options.unit_matrix = Matrix4d::Scale(unit);
            const bool ok = ModelFactory::DefaultFactory().readFile(parameters);
            EXPECT_EQ(ok, unit == 1.0) << name << " x" << unit;
            if (!ok) {
                EXPECT_TRUE(sink->contains("invalid coordinate", 150)) << name;
            }
        }
    }
}

TEST_F(StlReaderTest, PathsThatNameNoRegularFileSayWhatTheyAre) {
    // The trailing slash makes "folder.stl" a directory rather than a file.
    folder.withPath("folder.stl/").createDirectory();
    ASSERT_EQ(::mkfifo(folder.withPath("pipe.stl").path().c_str(), 0600), 0);
    const std::pair<const char*, const char*> cases[] = {
        {"nothing.stl", "does not exist"},
        {"folder.stl", "is a folder"},
        {"pipe.stl", "is not a regular file"},  // refused at once, not waited on
    };
    for (const auto& [name, message] : cases) {
        DesignObjectLookup lookup;
        auto [log, sink] = LogCollector::Create();
        EXPECT_FALSE(ReadStl(folder.withPath(name), lookup, log).ok) << name;
        EXPECT_TRUE(sink->contains(message, 150)) << name;
    }
}

// A file needing more memory than a reader may use is refused with a message, before any
// allocation.
TEST_F(StlReaderTest, FileLargerThanTheMemoryLimitIsRefusedWithAMessage) {
    DesignObjectLookup source;
    const Model cube = AddCube(source, {0, 0, 0});
    for (const bool ascii : {false, true}) {
        const File file = folder.withPath(ascii ? "limit_ascii.stl" : "limit_binary.stl");
        ASSERT_TRUE(WriteStl(source, cube, file, ascii));
        // The limit is reset to 0, the default, right after the read and before the checks, so
        // later reads and tests run without it.
        IOFactory::SetReadMemoryLimit(500);
        DesignObjectLookup lookup;
        auto [log, sink] = LogCollector::Create();
        const bool ok = ReadStl(file, lookup, log).ok;
        IOFactory::SetReadMemoryLimit(0);
        EXPECT_FALSE(ok) << ascii;
        EXPECT_TRUE(sink->contains("not enough memory to read it: about 1 MB needed", 150))
            << ascii;
        EXPECT_TRUE(lookup.getRootObjects().empty());
        DesignObjectLookup again;
        // With the default restored, the same file reads.
        EXPECT_TRUE(ReadStl(file, again).ok) << "the default limit is the machine's memory";
    }
}

// A UTF-8 byte-order mark before "solid" is skipped.
TEST_F(StlReaderTest, AsciiFileWithByteOrderMark) {
    DesignObjectLookup source;
    const Model cube = AddCube(source, {0, 0, 0});
    const File file = folder.withPath("bom.stl");
    ASSERT_TRUE(WriteStl(source, cube, file, true));
    // Rewrites the ASCII file with the three bytes of the byte-order mark in front of it.
    ASSERT_TRUE(file.writeData(String("\xEF\xBB\xBF") + file.getText()));
    DesignObjectLookup target;
    ExpectCubeAt(ReadStl(file, target), {0, 0, 0});
}

// Every solid of an ASCII file is read, one "mesh" child each, named after its solid.
TEST_F(StlReaderTest, AsciiFileWithSeveralSolids) {
    const std::string facet =
        "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 "
        "0\nendloop\nendfacet\n";
    // Four solids: "first" with 1 facet, an unnamed one with 2, an indented "empty" one with none,
    // and "last" with 1.
    const std::string text = "solid first\n" + facet + "endsolid first\nsolid\n" + facet + facet +
                             "endsolid\n  solid empty\nendsolid empty\nsolid last\n" + facet +
                             "endsolid last\n";
    const File file = folder.withPath("parts.stl");
    ASSERT_TRUE(file.writeData(StringView(text.data(), u32(text.size()))));
    DesignObjectLookup lookup;
    auto [log, sink] = LogCollector::Create();
    // 1 + 2 + 0 + 1 = 4 triangles.
    EXPECT_EQ(ReadStl(file, lookup, log).triangles, 4u);
    const Buffer<Model> roots = lookup.getRootObjects();
    ASSERT_EQ(roots.size(), 1u);
    std::vector<std::pair<std::string, u32>> children;
    for (const Model& child : roots[0].children()) {
        EXPECT_EQ(child.typeName(), "mesh");
        u32 triangles = 0;
        TriangleExtractor::ForEachTriangle(*child.getGeometry(), PrimitiveProperty::e_render,
                                           [&](u32, u32, u32) { ++triangles; });
        children.emplace_back(child.name().text().c_str(), triangles);
    }
    const std::vector<std::pair<std::string, u32>> expected = {
        {"first", 1}, {"parts", 2}, {"last", 1}};
    EXPECT_EQ(children, expected);
}

// A solid's name that is not UTF-8 is Latin-1, as older tools write it: each byte one
// character; UTF-8 stays as it is.
TEST_F(StlReaderTest, AsciiSolidNamesThatAreNotUtf8AreReadAsLatin1) {
    const std::string facet =
        "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 "
        "0\nendloop\nendfacet\n";
    // 100000 single Latin-1 bytes for ü, expected back as 100000 two-byte UTF-8 sequences.
    std::string long_latin1, long_utf8;
    for (int i = 0; i < 100000; ++i) {
        long_latin1 += "\xfc";
        long_utf8 += "\xc3\xbc";
    }
    struct Case {
        const char* name;
        std::string given;
        std::string read;
    };
    // Once a name is invalid UTF-8 as a whole, every byte is read as Latin-1. For example, the cut
    // sequence makes "\xc3\xbc" become "\xc3\x83\xc2\xbc", and the last "\xc3" becomes "\xc3\x83".
    // Bytes below 0x80 are kept as they are.
    const std::vector<Case> cases = {
        {"Latin-1", "W\xfcrfel", "W\xc3\xbcrfel"},
        {"UTF-8 stays", "W\xc3\xbcrfel", "W\xc3\xbcrfel"},
        {"a cut UTF-8 sequence at the end", "W\xc3\xbcrfel\xc3", "W\xc3\x83\xc2\xbcrfel\xc3\x83"},
        {"UTF-8 beside a Latin-1 byte", "\xc3\xa9t\xe9", "\xc3\x83\xc2\xa9t\xc3\xa9"},
        {"control bytes", "A\x01\x7f-", "A\x01\x7f-"},
        {"a Latin-1 control byte", "A\x85-", "A\xc2\x85-"},
        {"only high bytes", "\xe4\xf6\xfc", "\xc3\xa4\xc3\xb6\xc3\xbc"},
        {"an empty name: the file's", "", "names"},
        {"a long name", long_latin1, long_utf8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The name on both solids of the file: the first and one after it.
        const std::string text = "solid " + c.given + "\n" + facet + "endsolid " + c.given +
                                 "\nsolid " + c.given + "\n" + facet + "endsolid\n";
        const File file = folder.withPath("names.stl");
        ASSERT_TRUE(file.writeData(StringView(text.data(), u32(text.size()))));
        DesignObjectLookup lookup;
        ASSERT_TRUE(ReadStl(file, lookup).ok);
        const Buffer<Model> roots = lookup.getRootObjects();
        ASSERT_EQ(roots.size(), 1u);
        // One child per solid, and both must carry the same name.
        ASSERT_EQ(roots[0].childCount(), 2u);
        for (const Model& child : roots[0].children()) {
            EXPECT_EQ(child.name().text().toStdString(), c.read);
            // The geometry is named like its model.
            EXPECT_EQ(child.getGeometry()->name().text().toStdString(), c.read);
        }
    }
}

// A binary file holding more triangles than its header counts reads the counted ones and
// says how many bytes were left.
TEST_F(StlReaderTest, BinaryFileWithTrailingTrianglesWarns) {
    // Two extra records plus the stray byte make 2 × 50 + 1 = 101 bytes. With no extra records,
    // the lone stray byte draws no warning at all.
    const std::pair<u32, const char*> cases[] = {{2, "101 bytes"}, {0, nullptr}};
    for (const auto& [extra, message] : cases) {
        Buffer<u8> bytes = BinaryHeader(1);
        for (u32 i = 0; i < 1 + extra; ++i) {
            AppendTriangle(bytes, 1);
        }
        bytes.push_back(0);  // a stray byte alone is no triangle
        const File file = folder.withPath("trailing.stl");
        ASSERT_TRUE(
            file.writeData(StringView(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
        DesignObjectLookup lookup;
        auto [log, sink] = LogCollector::Create();
        // Only the counted triangle is read, whatever follows it.
        EXPECT_EQ(ReadStl(file, lookup, log).triangles, 1u);
        if (message) {
            EXPECT_TRUE(sink->contains(message, 50)) << extra;
            EXPECT_FALSE(sink->contains(message, 51)) << "a warning, not an error";
        } else {
            EXPECT_TRUE(sink->messages(50).empty());
        }
    }
}

// A mirrored model is written with its corners swapped: positive volume, outward normals.
TEST_F(StlReaderTest, MirroredModelIsWrittenOutsideOut) {
    for (const bool ascii : {false, true}) {
        DesignObjectLookup source;
        const Vector3d offset(3, 0, 0);
        Model cube = AddCube(source, {0, 0, 0});
        Model child = cube.children()[0];
        // Mirrors the cube in x and moves it to (3, 0, 0). The mirrored ±1 box stays the same box,
        // so its bounds still center on offset.
        child.setTransform(Matrix4d::Scale(Vector3d(-1, 1, 1)) * Matrix4d::Translation(offset));
        const File file = folder.withPath(ascii ? "mirror_ascii.stl" : "mirror_binary.stl");
        ASSERT_TRUE(WriteStl(source, cube, file, ascii));
        DesignObjectLookup target;
        const ReadBack r = ReadStl(file, target);
        // A positive volume here means the writer reversed the winding of the mirrored triangles.
        ExpectCubeAt(r, offset);
        // Each stored normal points away from the cube's centre.
        Buffer<Model> models = target.getRootObjects();
        ASSERT_EQ(models.size(), 1u);
        ModelIterator::parseAll(models[0], [&](const Model&, const DynamicPointer<Geometry>& g) {
            TriangleExtractor::ForEachTriangle(
                *g, PrimitiveProperty::e_render, [&](u32 a, u32 b, u32 c) {
                    const Vector3d centre = (g->position(a) + g->position(b) + g->position(c)) / 3;
                    // Normals are stored as three floats per vertex, so vertex a's normal starts
                    // at a × 3.
                    const float* n = g->normals().data() + std::size_t(a) * 3;
                    EXPECT_GT(Vector3d(n[0], n[1], n[2]).dot(centre - offset), 0) << ascii;
                });
            return true;
        });
    }
}

// A scene with no geometry has no triangles to write: the write fails, a message is logged, and no
// file is created.
TEST_F(StlReaderTest, WritingNothingFails) {
    DesignObjectLookup lookup;
    Scene scene("Empty");
    lookup.addScene(scene);
    auto [log, sink] = LogCollector::Create();
    FactoryParameters parameters;
    parameters.setFile(folder.withPath("out.stl"));
    parameters.lookup = &lookup;
    parameters.log = log;
    parameters.models.push_back(scene.id());
    EXPECT_FALSE(ModelFactory::DefaultFactory().writeFile(parameters));
    EXPECT_TRUE(sink->contains("no triangles", 150));
    EXPECT_FALSE(folder.withPath("out.stl").exists());
}

}  // namespace
}  // namespace Kavro
