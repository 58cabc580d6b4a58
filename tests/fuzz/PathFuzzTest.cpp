/*
 * Fuzzes path handling with short strings built from separators, dot segments and odd bytes. File
 * is checked on three points: the root, directory, name and extension parts must concatenate back
 * to the path, parent walks must end, and appending must leave exactly one separator at the join.
 * ResourceResolver is checked so that any path it calls safe has only plain components and
 * resolves inside the program's dynamic resources folder.
 */
#include <gtest/gtest.h>

#include "FuzzSupport.h"
#include "Plintor/File.h"
#include "Plintor/FileResource.h"
#include "Plintor/ResourceResolver.h"

namespace Kavro {
namespace {

using namespace Fuzz;

// Separators, dot segments, a percent-encoded form of '..', a backslash, control bytes, a NUL,
// non-ASCII bytes and URL punctuation.
const std::vector<std::string> kPathTokens = {
    "/",    "//",          ".",        "..", "../", "./",     "a",
    ".ext", "name.tar.gz", "\\",       "~",  " ",   "%2e%2e", std::string(1, '\0'),
    "\n",   "\x7F",        "\xC3\xA9", "-",  ":",   "?",      "#"};

// Returns either raw bytes or a few tokens joined and sometimes mutated further; the 300-byte cap
// also bounds the number of steps in the parent walk.
std::string PathInput(Rng& rng) {
    if (Chance(rng, 20)) {
        return RandomBytes(rng, 32);
    }
    std::string out;
    const u64 parts = Below(rng, 8);
    for (u64 i = 0; i < parts; ++i) {
        out += kPathTokens[Below(rng, kPathTokens.size())];
    }
    if (Chance(rng, 30)) {
        out = Mutate(rng, out, kPathTokens);
    }
    if (out.size() > 300) {
        out.resize(300);
    }
    return out;
}

TEST(FilePathFuzzTest, PartsAddUpToThePath) {
    Repeat("FilePathFuzzTest.Parts", 40000, [](Rng& rng, u64) {
        const std::string input = PathInput(rng);
        const File file(StringView(input.data(), u32(input.size())));
        const std::string root = file.getPath(PathPart::e_root).toStdString();
        const std::string dir = file.getPath(PathPart::e_directory).toStdString();
        const std::string name = file.getPath(PathPart::e_name).toStdString();
        const std::string ext = file.getPath(PathPart::e_extension).toStdString();
        // Every combination is the concatenation of its parts, in order.
        for (u32 bits : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u,
                         16u + u32(Below(rng, 240))}) {
            std::string expected;
            // When every bit of e_full is set, getPath returns the input itself, trailing
            // separators and all; otherwise the selected parts are joined in root, directory,
            // name, extension order.
            if ((bits & PathPart::e_full) == PathPart::e_full) {
                expected = input;
            } else {
                expected = ((bits & 1) ? root : "") + ((bits & 2) ? dir : "") +
                           ((bits & 4) ? name : "") + ((bits & 8) ? ext : "");
            }
            ASSERT_EQ(file.getPath(u8(bits)).toStdString(), expected) << Show(input);
        }
        // Without trailing separators, the parts are the path.
        std::string trimmed = input;
        // Trailing '/' characters are removed only down to the root's length, so a root such as
        // "/" survives; for "a/b//" the parts must join to "a/b".
        while (trimmed.size() > root.size() && trimmed.back() == '/') {
            trimmed.pop_back();
        }
        ASSERT_EQ(root + dir + name + ext, trimmed) << Show(input);
        // Name and extension never hold a separator, and a non-empty extension starts with its
        // dot.
        ASSERT_EQ(name.find('/'), std::string::npos) << Show(input);
        ASSERT_EQ(ext.find('/'), std::string::npos) << Show(input);
        ASSERT_TRUE(ext.empty() || ext[0] == '.') << Show(input);
        if (input.find('\0') != std::string::npos) {
            // The system would stop at the NUL and look at another file.
            ASSERT_FALSE(file.exists()) << Show(input);
        }

        // Walking up always ends, each step shorter and a prefix of the path.
        File up = file;
        // Each parent must be strictly shorter, so the walk ends within input.size() steps; the
        // bound turns a looping walk into a failure instead of a hang.
        for (u32 steps = 0; !up.empty(); ++steps) {
            ASSERT_LE(steps, input.size()) << Show(input);
            const File parent = up.getParentDirectory();
            if (!parent.empty()) {
                ASSERT_LT(parent.path().size(), up.path().size()) << Show(input);
                // A parent is a prefix of the original input and ends with '/', so walking up only
                // cuts text from the end.
                ASSERT_EQ(input.compare(0, parent.path().size(), parent.path().toStdString()), 0);
                ASSERT_EQ(parent.path().back(), '/');
            }
            up = parent;
        }
    });
}

TEST(FilePathFuzzTest, AppendKeepsTheBaseAndOneSeparator) {
    Repeat("FilePathFuzzTest.Append", 40000, [](Rng& rng, u64) {
        const std::string base = PathInput(rng);
        const std::string component = PathInput(rng);
        File file(StringView(base.data(), u32(base.size())));
        file.appendPath(StringView(component.data(), u32(component.size())));
        const std::string result = file.path().toStdString();
        // Appending to an empty base gives the component alone, with no separator added.
        if (base.empty()) {
            ASSERT_EQ(result, component);
            return;
        }
        ASSERT_EQ(result.compare(0, base.size(), base), 0)
            << Show(base) << " + " << Show(component);
        const std::string tail = result.substr(base.size());
        // The component follows, with a '/' between only when neither side has one.
        std::string expected_tail = component;
        // For "a/" + "/b" one '/' is dropped, giving "a/b". For "a" + "b" one is inserted, giving
        // "a/b". "a/" + "b" and "a" + "/b" join as they are, and an empty component adds nothing.
        if (base.back() == '/' && !component.empty() && component[0] == '/') {
            expected_tail = component.substr(1);
        } else if (base.back() != '/' && !component.empty() && component[0] != '/') {
            expected_tail = "/" + component;
        }
        ASSERT_EQ(tail, expected_tail) << Show(base) << " + " << Show(component);
    });
}

TEST(ResourcePathFuzzTest, SafePathsStayInsideTheResources) {
    // The resources folder is fetched once, and every path resolved from a safe input must start
    // with it.
    const std::string folder = FileResource::PathToProgramDynamicResources().path().toStdString();
    Repeat("ResourcePathFuzzTest", 40000, [&](Rng& rng, u64) {
        const std::string input = PathInput(rng);
        const StringView view(input.data(), u32(input.size()));
        const bool safe = ResourceResolver::IsSafeResourcePath(view);
        const File local = ResourceResolver::LocalResourceFile(view);
        // Safety and local resolution must agree: a path resolves to a non-empty file exactly when
        // it is called safe, and an unsafe path gets no URL either.
        ASSERT_EQ(safe, !local.empty()) << Show(input);
        if (!safe) {
            ASSERT_TRUE(ResourceResolver::ResourceURL(view).empty());
            return;
        }
        // Independent check: plain components only.
        ASSERT_FALSE(input.empty());
        ASSERT_NE(input[0], '/');
        std::size_t start = 0;
        // Running up to i == input.size() lets the last component, after the final '/', go through
        // the same check; bytes below 0x20, DEL and backslash fail at once, while bytes of 0x80
        // and up are allowed.
        for (std::size_t i = 0; i <= input.size(); ++i) {
            if (i < input.size()) {
                const u8 c = u8(input[i]);
                ASSERT_TRUE(c >= 0x20 && c != 0x7F && c != '\\') << Show(input);
                if (c != '/') {
                    continue;
                }
            }
            const std::string part = input.substr(start, i - start);
            // Empty components from '//' or a trailing '/', as well as '.' and '..', are not plain
            // components.
            ASSERT_TRUE(!part.empty() && part != "." && part != "..") << Show(input);
            start = i + 1;
        }
        const std::string path = local.path().toStdString();
        // The resolved file must lie under the resources folder and contain no '/../' segment.
        ASSERT_EQ(path.compare(0, folder.size(), folder), 0) << Show(input);
        ASSERT_EQ(path.find("/../"), std::string::npos);
    });
}

}  // namespace
}  // namespace Kavro
