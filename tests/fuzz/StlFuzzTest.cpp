/*
 * Fuzzes the STL reader in binary and ASCII forms. Binary files are built with true and claimed
 * triangle counts that may differ, and with NaN, infinite, extreme or denormal coordinates. ASCII
 * files are generated and then mostly mutated, and raw bytes are tried too. Every successful read
 * must yield at least one triangle with finite vertex positions. For unmutated, unscaled input the
 * test also knows whether the read must succeed and how many triangles it gives.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "Filegate/ModelFactory.h"
#include "FuzzSupport.h"
#include "Plintor/File.h"
#include "Scenia/DesignObjectLookup.h"
#include "Scenia/Geometry.h"
#include "Scenia/ModelIterator.h"
#include "Scenia/TriangleExtractor.h"
#include "TestSupport/TestEnvironment.h"

namespace Kavro {
namespace {

using namespace Fuzz;

// Outcome of one read: whether the factory succeeded, how many rendered triangles the models hold,
// and whether every vertex of those triangles had a finite position.
struct ReadBack {
    bool ok = false;
    u32 triangles = 0;
    bool finite = true;
};

// Reads the bytes as a file; `unit_scale` other than 1 scales file units beyond millimetres.
ReadBack ReadBytes(const File& file, const std::string& bytes, double unit_scale = 1.0) {
    ReadBack out;
    if (!file.writeData(StringView(bytes.data(), u32(bytes.size())))) {
        ADD_FAILURE() << "cannot write the test file";
        return out;
    }
    DesignObjectLookup lookup;
    Buffer<UUID> models;
    // Default settings are used when no scaling is asked for; otherwise explicit parameters carry
    // a unit matrix scaled by unit_scale, and the models are taken back from those parameters.
    if (unit_scale == 1.0) {
        out.ok =
            ModelFactory::DefaultFactory().readFileWithDefaultSettings(file, lookup, models, {});
    } else {
        FactoryParameters parameters;
        parameters.setFile(file);
        parameters.lookup = &lookup;
        parameters.options.unit_matrix = Matrix4d::Scale(unit_scale);
        out.ok = ModelFactory::DefaultFactory().readFile(parameters);
        models = parameters.models;
    }
    // Triangles are counted from the lookup whatever ok says.
    for (const Model& model : lookup.getModelsByID(models)) {
        ModelIterator::parseAll(model, [&](const Model&, const DynamicPointer<Geometry>& g) {
            TriangleExtractor::ForEachTriangle(
                *g, PrimitiveProperty::e_render, [&](u32 a, u32 b, u32 c) {
                    ++out.triangles;
                    for (u32 i : {a, b, c}) {
                        // One non-finite coordinate on any vertex of any triangle clears finite
                        // for the whole read.
                        out.finite = out.finite && g->position(i).isFinite();
                    }
                });
            return true;
        });
    }
    return out;
}

float RandomCoordinate(Rng& rng, bool allow_bad) {
    // With allow_bad, some draws give NaN or an infinity. The rest give zero, the largest finite
    // float of either sign, the smallest denormal, or a multiple of 0.125 near zero that a float
    // holds exactly.
    if (allow_bad && Chance(rng, 3)) {
        const float bad[] = {std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity()};
        return bad[Below(rng, 3)];
    }
    switch (Below(rng, 4)) {
        case 0:
            return 0.0f;
        case 1:
            return std::numeric_limits<float>::max() * (Chance(rng, 50) ? 1.0f : -1.0f);
        case 2:
            return std::numeric_limits<float>::denorm_min();
        default:
            return float(i64(Below(rng, 2000)) - 1000) * 0.125f;
    }
}

struct Stl {
    std::string bytes;
    u32 triangles = 0;
    bool valid = true;  // every coordinate finite and the count right
};

// Builds a binary STL: an 80-byte header, a four-byte triangle count, then per triangle twelve
// floats and two attribute bytes, 50 bytes in all.
Stl BinaryStl(Rng& rng) {
    Stl stl;
    const u32 real = u32(Below(rng, 40));
    stl.bytes.assign(80, ' ');
    if (Chance(rng, 30)) {
        std::memcpy(stl.bytes.data(), "solid binary", 12);  // a binary header may say "solid"
    }
    u32 claimed = real;
    // Each case picks how the count field lies. For the wrapping case, 85899346 * 50 + 84 is
    // 4294967384, which wraps to 88 in 32 bits.
    switch (Below(rng, 6)) {
        case 0:
            claimed = real + 1 + u32(Below(rng, 3));
            break;
        case 1:
            claimed = 0xFFFFFFFFu - u32(Below(rng, 3));
            break;
        case 2:
            claimed = real > 0 ? real - 1 : 0;  // trailing bytes after the claimed triangles
            break;
        case 3:
            claimed = 85899346;  // 84 + claimed * 50 wraps in 32 bits
            break;
        default:
            break;
    }
    // The file is valid when the claim matches a non-zero real count, or claims fewer triangles
    // but still some. For real 5, claimed 4 is valid with 4 triangles and claimed 6 is not; real 0
    // with claimed 0 is not valid.
    stl.valid = claimed == real ? real > 0 : (claimed < real && claimed > 0);
    stl.triangles = std::min(claimed, real);
    for (u32 k = 0; k < 4; ++k) {
        // The count is stored low byte first, as binary STL requires.
        stl.bytes += char(claimed >> (8 * k));
    }
    const bool allow_bad = Chance(rng, 30);
    for (u32 t = 0; t < real; ++t) {
        float values[12];
        for (u32 k = 0; k < 12; ++k) {
            values[k] = RandomCoordinate(rng, allow_bad);
            // The first three floats of each record are the normal, so only the nine vertex
            // coordinates of triangles within the claimed count decide validity; bad values past
            // the claim lie in trailing bytes.
            if (k >= 3 && t < stl.triangles && !std::isfinite(values[k])) {
                stl.valid = false;
            }
        }
        // Twelve floats make 48 bytes, and both attribute bytes get the same random value.
        stl.bytes.append(reinterpret_cast<const char*>(values), 48);
        stl.bytes.append(2, char(Below(rng, 256)));
    }
    return stl;
}

Stl AsciiStl(Rng& rng) {
    Stl stl;
    // At least one facet, each with a normal and three vertices, all multiples of 0.125 printed by
    // std::to_string.
    stl.triangles = 1 + u32(Below(rng, 20));
    stl.bytes = "solid fuzz name\n";
    auto number = [&] { return std::to_string(float(i64(Below(rng, 2000)) - 1000) * 0.125f); };
    for (u32 t = 0; t < stl.triangles; ++t) {
        stl.bytes += " facet normal " + number() + " " + number() + " " + number() + "\n";
        stl.bytes += "  outer loop\n";
        for (u32 v = 0; v < 3; ++v) {
            stl.bytes += "   vertex " + number() + " " + number() + " " + number() + "\n";
        }
        stl.bytes += "  endloop\n endfacet\n";
    }
    stl.bytes += "endsolid fuzz name\n";
    return stl;
}

const std::vector<std::string> kStlTokens = {
    "solid",
    "facet",
    "normal",
    "outer",
    "loop",
    "vertex",
    "endloop",
    "endfacet",
    "endsolid",
    "nan",
    "inf",
    "-inf",
    "1e39",
    "1e400",
    "-1e-50",
    "\n",
    "\r\n",
    "\t",
    " ",
    std::string(1, '\0'),
    "facet normal 0 0 1 outer loop vertex 0 0 0 vertex 1 0 0 vertex 0 1 0 "
    "endloop endfacet\n"};

class StlFuzzTest : public ::testing::Test {
protected:
    // Every test in the fixture writes its cases to f.stl in a temporary folder.
    File file = File(::Kavro::Test::MakeTempDir("stlfuzz").string().c_str()).withPath("f.stl");
};

TEST_F(StlFuzzTest, BinaryWithWrongCountsAndBadNumbers) {
    Repeat("StlFuzzTest.Binary", 1500, [&](Rng& rng, u64) {
        Stl stl = BinaryStl(rng);
        const bool mutated = Chance(rng, 40);
        if (mutated) {
            stl.bytes = Mutate(rng, stl.bytes, kStlTokens);
        }
        // Some runs scale the file units by a power of ten; even then, a successful read must give
        // finite positions.
        const double scale = Chance(rng, 20) ? std::pow(10.0, double(Below(rng, 10))) : 1.0;
        const ReadBack r = ReadBytes(file, stl.bytes, scale);
        if (r.ok) {
            ASSERT_TRUE(r.finite) << Show(stl.bytes) << " x" << scale;
            ASSERT_GT(r.triangles, 0u);
        }
        // Exact outcomes are checked only for unmutated, unscaled files, where valid and triangles
        // describe the bytes.
        if (!mutated && scale == 1.0) {
            ASSERT_EQ(r.ok, stl.valid) << Show(stl.bytes);
            if (r.ok) {
                ASSERT_EQ(r.triangles, stl.triangles);
            }
        }
    });
}

TEST_F(StlFuzzTest, AsciiWithGarbage) {
    Repeat("StlFuzzTest.Ascii", 1500, [&](Rng& rng, u64 run) {
        Stl stl = AsciiStl(rng);
        // Every eighth run keeps the generated file unmutated, and that file must read with
        // exactly its facet count.
        const bool mutated = run % 8 != 0;
        if (mutated) {
            stl.bytes = Mutate(rng, stl.bytes, kStlTokens);
        }
        const ReadBack r = ReadBytes(file, stl.bytes);
        if (r.ok) {
            ASSERT_TRUE(r.finite) << Show(stl.bytes);
            ASSERT_GT(r.triangles, 0u);
        } else {
            // Only a mutated file may fail to read.
            ASSERT_TRUE(mutated) << Show(stl.bytes);
        }
        if (!mutated) {
            ASSERT_EQ(r.triangles, stl.triangles);
        }
    });
}

TEST_F(StlFuzzTest, RandomBytes) {
    Repeat("StlFuzzTest.Random", 1500, [&](Rng& rng, u64) {
        std::string bytes = RandomBytes(rng, 400);
        if (Chance(rng, 30)) {
            // An ASCII STL begins with solid, so this prefix makes the random bytes start like
            // one; a successful read must still give finite triangles and at least one of them.
            bytes = "solid" + bytes;
        }
        const ReadBack r = ReadBytes(file, bytes);
        if (r.ok) {
            ASSERT_TRUE(r.finite) << Show(bytes);
            ASSERT_GT(r.triangles, 0u);
        }
    });
}

}  // namespace
}  // namespace Kavro
