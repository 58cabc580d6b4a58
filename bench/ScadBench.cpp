// SCAD text and builds: the lexer and the highlighter's per-line work over 5 MB against a plain
// byte scan of the same text; the blocks one keystroke re-highlights in a 10,000-line document;
// a sub-model's range mapped through many edits against walking the undo history bare; a model
// rebuild against the bare openscad process for the same code.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <QApplication>
#include <QStringList>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Panelkit/QtString.h"
#include "Plintor/ProcessRunner.h"
#include "RatioReporter.h"
#include "ScadEngine/SCADLexer.h"
#include "ScadEngine/SCADModel.h"
#include "ScadLink/SCADCodeEditor.h"
#include "ScadLink/SCADSyntaxHighlighter.h"

namespace {

using namespace Kavro;

// About 5 MB of SCAD code of the usual mix: modules, calls, numbers, strings and comments.
const std::string& Text() {
    static const std::string text = [] {
        const char* block =
            "/* A bracket for the shelf.\n   Two lines of block comment. */\n"
            "module bracket(width = 20, height = 30, hole = 4.5) {\n"
            "    difference() {\n"
            "        cube([width, 5, height]); // the plate\n"
            "        translate([width / 2, -1, height * 0.75])\n"
            "            rotate([-90, 0, 0]) cylinder(h = 7, d = hole, $fn = 24);\n"
            "    }\n"
            "}\n"
            "label = \"Shelf bracket, left\"; // [Shelf bracket, left; right]\n"
            "for (i = [0 : 3]) translate([i * 25, 0, 0]) bracket(height = 30 + i * 2.5);\n\n";
        std::string out;
        while (out.size() < 5'000'000) {
            out += block;
        }
        return out;
    }();
    return text;
}

const QStringList& Lines() {
    static const QStringList lines = QString::fromStdString(Text()).split(QLatin1Char('\n'));
    return lines;
}

void BM_ByteScan(benchmark::State& state) {
    std::array<unsigned char, 256> classes{};
    for (int c = 'a'; c <= 'z'; ++c) {
        classes[c] = classes[c - 'a' + 'A'] = 1;
    }
    for (int c = '0'; c <= '9'; ++c) {
        classes[c] = 2;
    }
    for (unsigned char c : std::string(" \t\r\n")) {
        classes[c] = 3;
    }
    for (unsigned char c : std::string("()[]{};,=+-*/<>!&|?:\"")) {
        classes[c] = 4;
    }
    const std::string& text = Text();
    for (auto _ : state) {
        size_t changes = 0;
        unsigned char previous = 0;
        for (unsigned char c : text) {
            const unsigned char k = classes[c];
            changes += k != previous;
            previous = k;
        }
        benchmark::DoNotOptimize(changes);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(BM_ByteScan)->Unit(benchmark::kMillisecond);

size_t HighlightAll(SCADHighlightRules& rules) {
    size_t ranges = 0;
    int block_state = 0;
    auto sink = [&ranges](int, int, SCADHighlightRules::Format) { ++ranges; };
    for (const QString& line : Lines()) {
        block_state = rules.highlight(line, block_state, sink);
    }
    return ranges;
}

void BM_TokenizeAndHighlight(benchmark::State& state) {
    SCADHighlightRules rules;
    for (auto _ : state) {
        const Buffer<SCADToken> tokens = SCADLexer(Text()).tokenize();
        benchmark::DoNotOptimize(tokens.data());
        benchmark::DoNotOptimize(HighlightAll(rules));
    }
    state.SetBytesProcessed(state.iterations() * int64_t(Text().size()));
}
BENCHMARK(BM_TokenizeAndHighlight)->Unit(benchmark::kMillisecond);

void BM_Tokenize(benchmark::State& state) {
    for (auto _ : state) {
        const Buffer<SCADToken> tokens = SCADLexer(Text()).tokenize();
        benchmark::DoNotOptimize(tokens.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(Text().size()));
}
BENCHMARK(BM_Tokenize)->Unit(benchmark::kMillisecond);

void BM_HighlightLines(benchmark::State& state) {
    SCADHighlightRules rules;
    for (auto _ : state) {
        benchmark::DoNotOptimize(HighlightAll(rules));
    }
    state.SetBytesProcessed(state.iterations() * int64_t(Text().size()));
}
BENCHMARK(BM_HighlightLines)->Unit(benchmark::kMillisecond);

// Counts the blocks it highlights.
class CountingHighlighter : public SCADSyntaxHighlighter {
public:
    using SCADSyntaxHighlighter::SCADSyntaxHighlighter;
    int blocks = 0;

protected:
    void highlightBlock(const QString& text) override {
        ++blocks;
        SCADSyntaxHighlighter::highlightBlock(text);
    }
};

// One keystroke in the middle of a 10,000-line document: the blocks highlighted again (counter
// "blocks"). Arg 0 types one letter; arg 1 types "/*", which opens a comment that the next
// "*/", 25 lines further, closes. The time includes the document's own layout work.
void BM_KeystrokeRehighlight(benchmark::State& state) {
    QString text;
    for (int i = 0; i < 10000; ++i) {
        text += (i % 50 == 25) ? QStringLiteral("/* note */ x = 1; // line\n")
                               : QStringLiteral("translate([1, 2, 3]) cube(%1); // part\n").arg(i);
    }
    QTextDocument document;
    document.documentLayout();  // edits reach the highlighter through the layout, as in an editor
    CountingHighlighter highlighter(&document);
    document.setPlainText(text);
    QCoreApplication::processEvents();  // the highlighter's first full pass
    highlighter.rehighlight();
    const bool comment = state.range(0) == 1;
    int blocks = 0;
    for (auto _ : state) {
        QTextCursor cursor(document.findBlockByNumber(5000));
        highlighter.blocks = 0;
        cursor.insertText(comment ? QStringLiteral("/*") : QStringLiteral("a"));
        blocks = highlighter.blocks;
        state.PauseTiming();
        cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor,
                            comment ? 2 : 1);
        cursor.removeSelectedText();
        state.ResumeTiming();
    }
    state.counters["blocks"] = blocks;
}
BENCHMARK(BM_KeystrokeRehighlight)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_FullRehighlight(benchmark::State& state) {
    QString text;
    for (int i = 0; i < 10000; ++i) {
        text += QStringLiteral("translate([1, 2, 3]) cube(%1); // part\n").arg(i);
    }
    QTextDocument document;
    SCADSyntaxHighlighter highlighter(&document);
    document.setPlainText(text);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        highlighter.rehighlight();
    }
}
BENCHMARK(BM_FullRehighlight)->Unit(benchmark::kMicrosecond);

// One typed character in the middle of a 10,000-line document in the code editor: highlighting,
// the coalesced fold update, the completion word list, the argument hint and the revert state
// (here: the text compared with the stored code), against one full rehighlight.
void BM_EditorKeystroke(benchmark::State& state) {
    QString text;
    for (int i = 0; i < 10000; ++i) {
        text += QStringLiteral("translate([1, 2, 3]) cube(size%1); // part\n").arg(i);
    }
    SCADCodeEditor editor;
    SCADSyntaxHighlighter highlighter(editor.document());
    editor.setSyntaxHighlighter(&highlighter);
    editor.setValue(FromQString(text));
    const String stored = editor.getValue();
    QCoreApplication::processEvents();
    QTextCursor cursor(editor.document()->findBlockByNumber(5000));
    cursor.movePosition(QTextCursor::EndOfBlock);
    cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::MoveAnchor, 12);
    editor.setTextCursor(cursor);
    bool differs = false;
    for (auto _ : state) {
        QTest::keyClick(&editor, Qt::Key_S);
        QCoreApplication::processEvents();  // the queued fold update
        differs = editor.getValue().view() != stored.view();
        state.PauseTiming();
        QTest::keyClick(&editor, Qt::Key_Backspace);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(differs);
}
BENCHMARK(BM_EditorKeystroke)->Unit(benchmark::kMicrosecond);

// The code page's sub-model range mapped through the edits made since the code was stored: a
// 5,000-line document, Arg scattered one-letter edits (each its own undo step), against undoing
// and redoing the same steps bare. It runs when a sub-model is selected, not per keystroke.
void LoadAndEdit(SCADCodeEditor& editor, int steps) {
    QString text;
    for (int i = 0; i < 5000; ++i) {
        text += QStringLiteral("translate([1, 2, 3]) cube(size%1); // part\n").arg(i);
    }
    editor.setValue(FromQString(text));
    QTextCursor cursor(editor.document());
    for (int i = 0; i < steps; ++i) {
        cursor.setPosition(int((i * 7919LL) % (editor.document()->characterCount() - 1)));
        cursor.insertText(QStringLiteral("x"));
    }
}

void BM_SubModelRangesThroughEdits(benchmark::State& state) {
    SCADCodeEditor editor;
    LoadAndEdit(editor, int(state.range(0)));
    SCADRanges ranges;
    ranges.push_back(Vector<2, u32>(100000, 100040));
    u32 start = 0;
    for (auto _ : state) {
        start = editor.translateCleanRangesToCurrent(ranges)[0][0];
    }
    state.counters["steps"] = editor.document()->availableUndoSteps();
    state.counters["shift"] = double(start) - 100000.0;  // the edits typed before the range
}
BENCHMARK(BM_SubModelRangesThroughEdits)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(3000)
    ->Unit(benchmark::kMillisecond);

void BM_UndoRedoSteps(benchmark::State& state) {
    SCADCodeEditor editor;
    LoadAndEdit(editor, int(state.range(0)));
    QTextDocument* document = editor.document();
    const bool blocked = document->blockSignals(true);
    editor.setUpdatesEnabled(false);
    for (auto _ : state) {
        while (document->isUndoAvailable()) {
            document->undo();
        }
        while (document->isRedoAvailable()) {
            document->redo();
        }
    }
    editor.setUpdatesEnabled(true);
    document->blockSignals(blocked);
}
BENCHMARK(BM_UndoRedoSteps)->Arg(100)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond);

const char* const kCodes[] = {"cube(10);\n", "difference() { sphere(10, $fn = 64); cube(10); }\n"};

// "the build failed: Line 1: ...; ..." with the build's own messages.
std::string FailureText(const SCADModel& model) {
    std::string text = "the build failed:";
    const char* separator = " ";
    for (const SCADDiagnostic& d : model.diagnostics()) {
        text += separator;
        text += d.line ? "Line " + std::to_string(d.line) + ": " : std::string();
        text += d.text.toStdString();
        separator = "; ";
    }
    return *separator == ' ' ? text + " no message" : text;
}

// CPU milliseconds of the ended child processes so far. As a counter ("openscad_cpu", per
// iteration) it tells openscad's own work from the time around it and from a busy machine.
double ChildCpuMilliseconds() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

void CountChildCpu(benchmark::State& state, double since) {
    state.counters["openscad_cpu"] =
        benchmark::Counter(ChildCpuMilliseconds() - since, benchmark::Counter::kAvgIterations);
}

void BM_Rebuild(benchmark::State& state) {
    SCADModel model = SCADModel::CreateRoot();
    model.setSCAD(kCodes[state.range(0)]);
    const double cpu = ChildCpuMilliseconds();
    for (auto _ : state) {
        if (!model.rebuild()) {
            state.SkipWithError(FailureText(model).c_str());
            break;
        }
    }
    CountChildCpu(state, cpu);
}
BENCHMARK(BM_Rebuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareOpenSCAD(benchmark::State& state) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string file = std::string(tmp && *tmp ? tmp : "/tmp") + "/kavro_scad_bench.scad";
    if (std::FILE* f = std::fopen(file.c_str(), "wb")) {
        std::fputs(kCodes[state.range(0)], f);
        std::fclose(f);
    }
    ProcessRequest request;
    request.program = ProcessRunner::FindProgram("openscad");
    request.arguments = {"-o", "-", "--export-format", "binstl", String(file)};
    const double cpu = ChildCpuMilliseconds();
    for (auto _ : state) {
        const ProcessResult result = ProcessRunner::Run(request);
        if (!result.exitedWith(0)) {
            const std::string text =
                "openscad failed: " + result.error.toStdString() +
                result.standard_error.view().trimmed().substr(0, 1000).toStdString();
            state.SkipWithError(text.c_str());
            break;
        }
    }
    CountChildCpu(state, cpu);
    std::remove(file.c_str());
}
BENCHMARK(BM_BareOpenSCAD)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Repetitions run interleaved unless asked otherwise: a rebuild and its bare run then share
    // the ups and downs of a busy machine.
    std::vector<char*> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    if (std::none_of(args.begin(), args.end(), [](const char* a) {
            return std::strncmp(a, interleave, std::strchr(interleave, '=') - interleave) == 0;
        })) {
        args.insert(args.begin() + 1, interleave);
    }
    int count = int(args.size());
    args.push_back(nullptr);
    return Kavro::Bench::RunWithRatios(
        count, args.data(),
        {{"BM_TokenizeAndHighlight", "BM_ByteScan", "the byte scan's time (at most 10)", true},
         {"BM_HighlightLines", "BM_ByteScan", "the byte scan's time", true},
         {"BM_Tokenize", "BM_ByteScan", "the byte scan's time", true},
         {"BM_KeystrokeRehighlight/0", "BM_FullRehighlight", "a full rehighlight's time", true},
         {"BM_KeystrokeRehighlight/1", "BM_FullRehighlight", "a full rehighlight's time", true},
         {"BM_EditorKeystroke", "BM_FullRehighlight", "a full rehighlight's time (at most 0.1)",
          true},
         {"BM_SubModelRangesThroughEdits", "BM_UndoRedoSteps",
          "undoing and redoing the steps bare (at most 1.5)", true},
         {"BM_Rebuild", "BM_BareOpenSCAD",
          "bare openscad's time (at most 1.25 for the cube, 1.05 for the sphere)", true}});
}
