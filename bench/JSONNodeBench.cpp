// JSONNode parsing of a large profile-like document against nlohmann::json on the same text.
#include <benchmark/benchmark.h>

#include "RatioReporter.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <unordered_map>

#include "Plintor/JSONNode.h"

using namespace Kavro;

namespace {

// About 12 MB: printer presets as a slicer's profile library holds them (numbers as text and
// as numbers, arrays, G-code with escapes, nested extras).
std::string MakeProfileLibrary() {
    // Generates two documents with JSONNode itself and serialises each once into a cached string.
    // It then times JSONNode parsing and writing against nlohmann::json on exactly that text. The
    // profile library mixes numbers stored as text with real numbers, escaped strings and nested
    // objects, while the number tables are nearly all numeric. Fixed seeds make the text identical
    // from run to run. Each getter builds its text on first call, before any timed loop reaches
    // it.
    std::mt19937 random(11);
    std::uniform_real_distribution<double> real(0.0, 400.0);
    JSONNode root;
    root["version"].setNumber(u64(3));
    JSONNode& presets = root["presets"];
    presets.makeArray();
    for (int i = 0; i < 4000; ++i) {
        JSONNode& p = presets.append();
        p["type"].setString("machine");
        p["name"].setString("Vendor " + std::to_string(i % 40) + " Printer " + std::to_string(i) +
                            " 0.4 nozzle");
        p["inherits"].setString("fdm_machine_common");
        p["from"].setString("system");
        p["setting_id"].setString("GM" + std::to_string(1000 + i));
        // Two presets in three get the text "true", so boolean-looking strings sit beside the real
        // booleans set further down.
        p["instantiation"].setString(i % 3 ? "true" : "false");
        p["nozzle_diameter"].append().setString("0.4");
        p["printable_area"].makeArray();
        for (const char* corner : {"0x0", "220x0", "220x220", "0x220"}) {
            p["printable_area"].append().setString(corner);
        }
        p["printable_height"].setString(std::to_string(int(real(random))));
        p["machine_max_speed_x"].append().setNumber(real(random));
        p["machine_max_speed_x"].append().setNumber(real(random));
        p["machine_max_acceleration_e"].append().setNumber(u64(5000));
        p["retraction_length"].append().setString("0.8");
        p["z_hop"].append().setNumber(real(random) / 1000.0);
        // The newlines, tab and quotes must be escaped when written and unescaped when parsed, so
        // both sides exercise their escape paths.
        p["machine_start_gcode"].setString(
            "G28 ; home all axes\nG1 Z5 F5000 ; lift nozzle\nM104 "
            "S[nozzle_temperature_initial_layer]"
            "\nM140 S[bed_temperature_initial_layer_single]\nG92 E0\n\"quoted\"\tend");
        p["machine_end_gcode"].setString("M104 S0\nM140 S0\nG91\nG1 Z1 F600\nM84");
        p["layer_change_gcode"].setString(";LAYER:{layer_num}\n");
        p["default_filament_profile"].append().setString("Generic PLA @System");
        // Nothing is appended to this array, so the text holds an empty array here.
        p["bed_exclude_area"].makeArray();
        p["thumbnails"].append().setString("96x96");
        p["support_chamber_temp_control"].setBool(i % 2 == 0);
        p["scan_first_layer"].setString("0");
        p["fan_speedup_time"].setNumber(real(random));
        p["extruder_offset"].append().setString("0x0");
        p["gcode_flavor"].setString("marlin");
        JSONNode& extras = p["extras"];
        extras.makeObject();
        // Twelve keys per preset give the 4000 presets 48000 extra strings; for example, k = 1 and
        // i = 3999 gives "value 3999".
        for (int k = 0; k < 12; ++k) {
            extras["extra_key_" + std::to_string(k)].setString("value " + std::to_string(k * i));
        }
    }
    return root.toString(true).toStdString();
}

const std::string& Library() {
    static const std::string text = MakeProfileLibrary();
    return text;
}

// About 8 MB of mostly numbers (a settings history with coordinate tables): the shape where
// number text is taken from the source for every value.
std::string MakeNumberTables() {
    std::mt19937 random(5);
    std::uniform_real_distribution<double> real(-200.0, 200.0);
    JSONNode root;
    JSONNode& tables = root["tables"];
    tables.makeArray();
    // Builds 2000 tables of 40 points. Each point holds two reals in -200..200 and one integer
    // from -20 to 19, which makes 240000 numbers in all.
    for (int t = 0; t < 2000; ++t) {
        JSONNode& table = tables.append();
        table["id"].setNumber(u64(t));
        JSONNode& points = table["points"];
        points.makeArray();
        for (int i = 0; i < 40; ++i) {
            JSONNode& point = points.append();
            point.append().setNumber(real(random));
            point.append().setNumber(real(random));
            point.append().setNumber(i64(i - 20));
        }
    }
    return root.toString(false).toStdString();
}

const std::string& NumberTables() {
    static const std::string text = MakeNumberTables();
    return text;
}

// Parse of one generated document; Document() gives its text.
template <const std::string& (*Document)()>
void JSONNodeParse(benchmark::State& state) {
    const std::string& text = Document();
    for (auto _ : state) {
        // The node lives inside the loop, so each iteration times building and destroying a whole
        // tree, as Json::parse does for the peer.
        JSONNode node;
        if (!node.parse(text)) {
            state.SkipWithError("parse failed");
            break;
        }
        // Reading childCount keeps the parse result in use, so the parse is not optimised away.
        benchmark::DoNotOptimize(node.childCount());
    }
    // Bytes processed are the input length times the iterations; for example, 5 iterations over 8
    // MB report 40 MB.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

template <class Json, const std::string& (*Document)()>
void NlohmannParse(benchmark::State& state) {
    const std::string& text = Document();
    for (auto _ : state) {
        Json node = Json::parse(text);
        benchmark::DoNotOptimize(node.size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_JSONNodeParse(benchmark::State& state) {
    JSONNodeParse<Library>(state);
}
BENCHMARK(BM_JSONNodeParse)->Unit(benchmark::kMillisecond);

void BM_NlohmannParse(benchmark::State& state) {
    NlohmannParse<nlohmann::json, Library>(state);
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

// The order-keeping variant is the closer peer of an ordered DOM.
void BM_NlohmannOrderedParse(benchmark::State& state) {
    NlohmannParse<nlohmann::ordered_json, Library>(state);
}
BENCHMARK(BM_NlohmannOrderedParse)->Unit(benchmark::kMillisecond);

void BM_JSONNodeParseNumbers(benchmark::State& state) {
    JSONNodeParse<NumberTables>(state);
}
BENCHMARK(BM_JSONNodeParseNumbers)->Unit(benchmark::kMillisecond);

void BM_NlohmannParseNumbers(benchmark::State& state) {
    NlohmannParse<nlohmann::json, NumberTables>(state);
}
BENCHMARK(BM_NlohmannParseNumbers)->Unit(benchmark::kMillisecond);

void BM_JSONNodeWrite(benchmark::State& state) {
    JSONNode node;
    // The parse runs once before the loop, so only serialisation is timed.
    node.parse(Library());
    for (auto _ : state) {
        String out = node.toString(true);
        benchmark::DoNotOptimize(out.size());
    }
    // Library's text is toString(true) of the generated tree, so this byte rate matches the
    // written length when parse and write round-trip it.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Library().size()));
}
BENCHMARK(BM_JSONNodeWrite)->Unit(benchmark::kMillisecond);

void BM_NlohmannWrite(benchmark::State& state) {
    // ordered_json keeps insertion order, so the peer writes keys in the same order as JSONNode.
    // dump(2) indents two spaces per level.
    const nlohmann::ordered_json node = nlohmann::ordered_json::parse(Library());
    for (auto _ : state) {
        std::string out = node.dump(2);
        benchmark::DoNotOptimize(out.size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Library().size()));
}
BENCHMARK(BM_NlohmannWrite)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return Kavro::Bench::RunWithRatios(
        argc, argv,
        {{"BM_JSONNodeParse", "BM_NlohmannParse", "the peer's speed (target: 3x)"},
         {"BM_JSONNodeParse", "BM_NlohmannOrderedParse", "the peer's speed (target: 3x)"},
         {"BM_JSONNodeParseNumbers", "BM_NlohmannParseNumbers", "the peer's speed"},
         {"BM_JSONNodeWrite", "BM_NlohmannWrite"}},
        [] {
            // Calling the getters here builds both documents if no benchmark has yet. Sizes are in
            // decimal megabytes.
            std::printf("Input: %.1f MB of profile-like JSON, %.1f MB of number tables\n",
                        Library().size() / 1e6, NumberTables().size() / 1e6);
        });
}
