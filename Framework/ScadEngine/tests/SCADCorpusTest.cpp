/*
 * Runs the lexer and the customizer over every .scad example that ships with the installed
 * openscad, then checks the groups and option kinds of two known examples. The test is skipped
 * when no openscad is found or its examples folder is absent. ExamplesFolder derives the folder
 * from the program's location. Read loads a file unchanged. Titles turns the group titles into
 * plain strings for comparison.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "OpenSCADFake.h"
#include "ScadEngine/SCADCustomizer.h"
#include "ScadEngine/SCADLexer.h"

using namespace Kavro;
namespace fs = std::filesystem;

namespace {

// <prefix>/share/openscad/examples of the installed openscad.
fs::path ExamplesFolder() {
    const std::string program = Kavro::Test::RealOpenSCAD();
    if (program.empty()) {
        return {};
    }
    // canonical resolves links, so a program reached through a link in a bin folder still leads to
    // the real install prefix two levels up. For example, /usr/bin/openscad gives
    // /usr/share/openscad/examples.
    const fs::path prefix = fs::canonical(program).parent_path().parent_path();
    return prefix / "share" / "openscad" / "examples";
}

std::string Read(const fs::path& path) {
    // Binary mode keeps the bytes as they are, so token offsets can be checked against
    // text.size().
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Titles(const Buffer<GenericOptionGroup>& groups) {
    std::vector<std::string> titles;
    for (const GenericOptionGroup& g : groups) {
        titles.push_back(g.title().toStdString());
    }
    return titles;
}

TEST(SCADCorpusTest, InstalledExamplesLexAndGiveTheirGroups) {
    const fs::path folder = ExamplesFolder();
    if (folder.empty() || !fs::is_directory(folder)) {
        GTEST_SKIP() << "openscad's examples are not installed (scripts/install-deps.sh installs "
                        "openscad with them)";
    }
    u32 files = 0;
    // Every example must lex to a list that ends in e_end and has no invalid tokens, with every
    // offset inside the text. The extraction result is discarded here; the call only has to
    // return.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.path().extension() != ".scad") {
            continue;
        }
        ++files;
        const std::string text = Read(entry.path());
        const Buffer<SCADToken> tokens = SCADLexer(text).tokenize();
        ASSERT_FALSE(tokens.empty());
        EXPECT_EQ(tokens.back().kind, SCADTokenKind::e_end) << entry.path();
        u32 invalid = 0;
        for (const SCADToken& t : tokens) {
            invalid += t.kind == SCADTokenKind::e_invalid;
            ASSERT_LE(t.end, text.size());
        }
        EXPECT_EQ(invalid, 0u) << entry.path();
        SCADCustomizer::extractGroupedOptions(tokens);
    }
    // More than 20 files guards against a folder that exists but holds almost nothing, which would
    // let the loop pass vacuously.
    EXPECT_GT(files, 20u);

    const auto candle = SCADCustomizer::extractGroupedOptions(
        SCADLexer(Read(folder / "Parametric" / "candleStand.scad")).tokenize());
    EXPECT_EQ(Titles(candle), (std::vector<std::string>{"Candle Stand", "Number of candle holders",
                                                        "Candle Holder", "Properties of support",
                                                        "Properties of Ring", "Resolution"}));
    // candle[0] is the "Candle Stand" group. Its length field becomes a three-choice dropdown
    // whose first label is "large".
    const GenericOption* length = candle[0].option("length");
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length->kind, GenericOptionKind::e_dropdown);
    ASSERT_EQ(length->choices.size(), 3u);
    EXPECT_EQ(length->choices[0].label.view(), "large");
    // In the "Number of candle holders" group, count is a slider and centerCandle is a checkbox.
    EXPECT_EQ(candle[1].option("count")->kind, GenericOptionKind::e_slider);
    EXPECT_EQ(candle[1].option("centerCandle")->kind, GenericOptionKind::e_checkbox);

    // The "/*[ group name ]*/" inside a "//" comment makes no group.
    const auto sign = SCADCustomizer::extractGroupedOptions(
        SCADLexer(Read(folder / "Parametric" / "sign.scad")).tokenize());
    // Only three groups come out, in source order. The first mixes a dropdown and a slider, and
    // the second holds a five-choice dropdown and a free text field.
    EXPECT_EQ(Titles(sign), (std::vector<std::string>{"properties of Sign", "Content To be written",
                                                      "Resolution"}));
    EXPECT_EQ(sign[0].option("resolution")->kind, GenericOptionKind::e_dropdown);
    EXPECT_EQ(sign[0].option("radius")->kind, GenericOptionKind::e_slider);
    const GenericOption* message = sign[1].option("Message");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->kind, GenericOptionKind::e_dropdown);
    EXPECT_EQ(message->choices.size(), 5u);
    EXPECT_EQ(sign[1].option("To")->kind, GenericOptionKind::e_text);
}

}  // namespace
