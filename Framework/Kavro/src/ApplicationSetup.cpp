/*
 * Starts the program from its command line: it parses the options, then either converts files
 * without any window (runExport) or opens the main window (runWindow). With --screenshot, the
 * window run saves a picture of itself and quits. Both runs load the modules through
 * StartFramework. Both end with ShutDownFramework, which releases the objects whose code the
 * modules brought in before the module files unload. Messages reach stderr through StderrLog. In
 * the window run, ForwardingLog keeps them until the log panel exists, hands them to it, and
 * prints them again once the panel is detached.
 */
#include "Kavro/ApplicationSetup.h"

#include <QApplication>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QThreadPool>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "Filegate/FactoryParameters.h"
#include "Filegate/IOFactory.h"
#include "Filegate/ModelFactory.h"
#include "Kavro/DesignObjectDialogFactory.h"
#include "Kavro/DynamicScaleBarLogic.h"
#include "Kavro/ImageModelLogic.h"
#include "Kavro/KavroOptions.h"
#include "Kavro/KavroRibbon.h"
#include "Kavro/LogPanel.h"
#include "Kavro/MainWindow.h"
#include "Kavro/QTModelManager.h"
#include "Kavro/QTWindowManager.h"
#include "Kavro/ViewportWidget.h"
#include "Panelkit/Button.h"
#include "Panelkit/KavroProxyStyle.h"
#include "Panelkit/QTIconManager.h"
#include "Panelkit/QtString.h"
#include "Panelkit/RibbonGroup.h"
#include "Panelkit/UpdateCheckManager.h"
#include "Panelkit/WidgetOptions.h"
#include "Plintor/ApplicationResource.h"
#include "Plintor/File.h"
#include "Plintor/LogManager.h"
#include "Plintor/ModuleManager.h"
#include "Plintor/ThreadFunctions.h"

namespace Kavro {

namespace {

// Prints a warning or an error to stderr (everything with KAVRO_VERBOSE set).
void PrintMessage(StringView text, u32 level) {
    // Messages below Warning are dropped unless KAVRO_VERBOSE is set at all; getenv is non-null
    // even for an empty value.
    if (level < LogLevel::Warning && !std::getenv("KAVRO_VERBOSE")) {
        return;
    }
    // Error and above get "Error: ", levels from Warning up to Error get "Warning: ", and lower
    // levels (printed only when verbose) get no prefix.
    const char* prefix = level >= LogLevel::Error     ? "Error: "
                         : level >= LogLevel::Warning ? "Warning: "
                                                      : "";
    // The view need not end in a null character, so its length is passed as the precision of %.*s.
    std::fprintf(stderr, "%s%.*s\n", prefix, int(text.size()), text.data());
}

// Prints every message it gets through PrintMessage's level filter; the log id is ignored.
class StderrLog final : public InfoPipe {
public:
    void addMessage(u32, const LogMessage& message) override {
        PrintMessage(message.message, message.level);
    }
};

// Keeps messages until the log panel exists, then hands them on. Prints them too, unless the
// panel's own messages are printed (a run without a user): then only those that come after the
// panel is gone.
class ForwardingLog final : public InfoPipe {
public:
    // `print`: whether messages also go to stderr while a target is attached or none has been set
    // yet.
    explicit ForwardingLog(bool print) : m_print(print) {}
    // The whole step runs under the mutex, so messages from several threads cannot interleave with
    // a target change or a replay.
    void addMessage(u32 id, const LogMessage& message) override {
        std::lock_guard lock(m_mutex);
        if (m_print || m_detached) {
            m_stderr.addMessage(id, message);
        }
        if (m_target) {
            m_target->addMessage(id, message);
        } else if (!m_detached) {
            m_kept.push_back(message);
        }
    }
    void setTarget(InfoPipe* target) {
        std::lock_guard lock(m_mutex);
        // Detached only when an existing target is taken away. A null target given before any
        // target keeps the collecting mode. Example: setTarget(panel) then setTarget(nullptr) sets
        // m_detached, and later messages are printed, not kept.
        m_detached = !target && m_target;
        m_target = target;
        if (m_target) {
            // Kept messages are replayed in arrival order with id 0, under the lock, so a new
            // message cannot slip in ahead of them.
            for (const LogMessage& message : m_kept) {
                m_target->addMessage(0, message);
            }
            m_kept.clear();
        }
    }

private:
    std::mutex m_mutex;
    bool m_print;
    bool m_detached = false;
    StderrLog m_stderr;
    InfoPipe* m_target = nullptr;
    std::vector<LogMessage> m_kept;
};

// Written to stdout for --help and to stderr after option errors.
void PrintUsage(std::FILE* to) {
    std::fprintf(to,
                 "Usage: kavro-orlix [FILES...] [--export OUT] [--screenshot FILE "
                 "[--print-layout]] [--modules DIR]\n"
                 "  --export OUT       write the opened files to OUT (format by extension) and "
                 "exit\n"
                 "  --screenshot FILE  save a picture of the window once the files are drawn, "
                 "and exit\n"
                 "  --print-layout     with --screenshot: print where the viewport and the "
                 "buttons are in it\n"
                 "  --modules DIR      load the modules from DIR\n"
                 "  --help             show this text\n");
}

// Why a picture cannot be saved to `path`, or an empty text when it can.
QString ScreenshotProblem(const QString& path) {
    // The suffix is lowercased before it is compared with the writer's formats: "shot.PNG" gives
    // "png". A missing suffix fails at once.
    const QFileInfo info(path);
    const QByteArray suffix = info.suffix().toLower().toLatin1();
    if (suffix.isEmpty() || !QImageWriter::supportedImageFormats().contains(suffix)) {
        return QStringLiteral("the name does not end in a picture format (.png, .jpg, .bmp)");
    }
    // The rule of every other file the program writes.
    return ToQString(StringView(File(FromQString(path)).writeProblem()));
}

// Qt ends the process when its platform finds no display; say so before.
bool HasDisplay() {
    // Platforms that draw without a display server always count as having a display.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.startsWith("offscreen") || platform.startsWith("minimal") ||
        platform.startsWith("vnc") || platform.startsWith("eglfs") ||
        platform.startsWith("linuxfb")) {
        return true;
    }
    // A named platform needs its own variable; with no platform set, either DISPLAY or
    // WAYLAND_DISPLAY will do.
    if (platform.startsWith("wayland")) {
        return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    }
    if (platform.startsWith("xcb")) {
        return !qEnvironmentVariableIsEmpty("DISPLAY");
    }
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

String ModulesFolder(const CommandLine& command_line) {
    // Order of precedence: --modules, then a non-empty KAVRO_MODULES_DIR, then the folder next to
    // the executable.
    if (!command_line.modules_dir.isEmpty()) {
        return FromQString(command_line.modules_dir);
    }
    if (const char* env = std::getenv("KAVRO_MODULES_DIR"); env && *env) {
        return String(env);
    }
    return ApplicationSetup::DefaultModulesFolder();
}

void StartFramework(const CommandLine& command_line, const LogPtr& log) {
    // The shell options and the default model factory are in place before the modules load; the
    // startup phases run only after every module is loaded.
    RegisterShellOptions();
    IOFactory::EnableFactory(ModelFactory::DefaultFactory());
    ModuleManager& modules = ModuleManager::Instance();
    modules.loadModules(ModulesFolder(command_line), log);
    modules.runStartupPhases(log);
}

Buffer<UUID> ExportRoots(DesignObjectLookup& lookup) {
    Buffer<UUID> ids;
    // The root ids are gathered under the lookup's read lock.
    auto lock = lookup.readLock();
    for (const Model& root : lookup.getRootObjects(false)) {
        ids.push_back(root.id());
    }
    return ids;
}

}  // namespace

// Any argument not starting with "--", and every argument after a bare "--", is a file. Errors are
// collected and parsing goes on, so all of them are reported together.
CommandLine CommandLine::Parse(const QStringList& arguments) {
    CommandLine out;
    bool options_done = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (options_done || !argument.startsWith("--")) {
            out.files << argument;
            continue;
        }
        if (argument == "--") {
            options_done = true;
            continue;
        }
        if (argument == "--help") {
            out.help = true;
            continue;
        }
        if (argument == "--print-layout") {
            out.print_layout = true;
            continue;
        }
        QString* value = argument == "--export"       ? &out.export_path
                         : argument == "--screenshot" ? &out.screenshot_path
                         : argument == "--modules"    ? &out.modules_dir
                                                      : nullptr;
        if (!value) {
            out.errors << QStringLiteral("Unknown option: ") + argument;
            continue;
        }
        // A value is missing when the next argument is absent, empty, or itself an option. The
        // next argument is then not consumed: "--export --help" records an error and still sets
        // help.
        if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty() ||
            arguments[i + 1].startsWith("--")) {
            out.errors << QStringLiteral("Missing value after ") + argument;
            continue;
        }
        *value = arguments[++i];
    }
    return out;
}

namespace {

// Objects whose code may live in modules (undo history, callbacks, the update checker) go before
// the module files are unloaded.
void ShutDownFramework(QTModelManager* models, const LogPtr& log) {
    // Null in the export run, which has no manager.
    if (models) {
        // Work that pages handed on (a running SCAD rebuild) ends, and what it posted back runs.
        models->close();
        // Events that the ended work posted back run now, while their code is still loaded.
        QCoreApplication::sendPostedEvents();
        // The undo history and the callbacks may hold objects made by module code, so they are
        // dropped before the modules shut down.
        models->lookup().clearHistory();
        models->clearContextMenuCallbacks();
    }
    DesignObjectDialogFactory::DefaultInstance().clearSetupCallbacks();
    UpdateCheckManager::ClearApplicationUpdateChecker();
    // A running update check holds the checker, whose code a module brought in.
    QThreadPool::globalInstance()->waitForDone();
    ImageModelLogic::SetEnabled(false, nullptr);
    DynamicScaleBarLogic::SetEnabled(false, nullptr);
    // Last, once nothing made by module code remains.
    ModuleManager::Instance().shutdown(log);
}

}  // namespace

ApplicationSetup::ApplicationSetup(int argc, char** argv) : m_argc(argc), m_argv(argv) {}

ApplicationSetup::~ApplicationSetup() = default;

String ApplicationSetup::DefaultModulesFolder() {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Linux's /proc/self/exe gives the executable; if it cannot be read, the current folder is
    // used. Example: /a/bin/app gives /a/modules when that folder exists, else
    // /a/lib/kavro-orlix/modules.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    const fs::path bin = ec ? fs::current_path() : exe.parent_path();
    const fs::path build_tree = bin.parent_path() / "modules";
    if (fs::is_directory(build_tree, ec)) {
        return String(build_tree.string());
    }
    return String((bin.parent_path() / "lib" / "kavro-orlix" / "modules").string());
}

int ApplicationSetup::launch() {
    QStringList arguments;
    // argv[0] is skipped; the arguments are decoded with the local 8-bit encoding.
    for (int i = 1; i < m_argc; ++i) {
        arguments << QString::fromLocal8Bit(m_argv[i]);
    }
    CommandLine command_line = CommandLine::Parse(arguments);
    // --help wins only when there are no errors; otherwise the errors and the usage go to stderr
    // with exit code 2.
    if (command_line.help && command_line.errors.isEmpty()) {
        PrintUsage(stdout);
        return 0;
    }
    // The two modes exclude each other, so giving both is reported as an option error.
    if (!command_line.export_path.isEmpty() && !command_line.screenshot_path.isEmpty()) {
        command_line.errors << QStringLiteral(
            "--screenshot needs the window, --export runs without it: give one of them");
    }
    if (command_line.print_layout && command_line.screenshot_path.isEmpty()) {
        command_line.errors << QStringLiteral("--print-layout goes with --screenshot");
    }
    if (!command_line.errors.isEmpty()) {
        for (const QString& error : command_line.errors) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
        }
        PrintUsage(stderr);
        return 2;
    }
    // Checked before the display test, because export needs no display.
    if (!command_line.export_path.isEmpty()) {
        return runExport(command_line);
    }
    if (!command_line.screenshot_path.isEmpty()) {
        // A bad screenshot path fails with exit code 1 before any window is made or any file is
        // read.
        if (const QString problem = ScreenshotProblem(command_line.screenshot_path);
            !problem.isEmpty()) {
            std::fprintf(stderr, "Error: cannot save a screenshot to %s: %s\n",
                         qPrintable(command_line.screenshot_path), qPrintable(problem));
            return 1;
        }
    }
    // Checked before QApplication is built, because Qt would end the process without a message.
    if (!HasDisplay()) {
        std::fprintf(stderr, "Error: no display: use --export, or run under xvfb-run\n");
        return 2;
    }
    return runWindow(command_line);
}

// Reads every file into one lookup in the order given, stops at the first failure with code 1, and
// writes all roots to the export path.
int ApplicationSetup::runExport(const CommandLine& command_line) {
    // No widgets: works without a display.
    QCoreApplication app(m_argc, m_argv);
    const LogPtr log(std::make_shared<StderrLog>());
    if (command_line.files.isEmpty()) {
        std::fprintf(stderr,
                     "Error: nothing to export: give the files to convert before --export\n");
        return 1;
    }
    StartFramework(command_line, log);
    // Without managers: the modules install what needs no window (the printing module's
    // default print settings, from the recent printer and print profiles).
    ModuleManager::Instance().setupUI(nullptr, nullptr, log);
    int code = 0;
    {
        DesignObjectLookup lookup;
        for (const QString& path : command_line.files) {
            const File file(FromQString(path));
            if (!file.exists() || file.isDirectory()) {
                std::fprintf(stderr, "Error: cannot open %s: %s\n", qPrintable(path),
                             file.exists() ? "it is a folder" : "the file does not exist");
                code = 1;
                break;
            }
            // The reader names the file with its reason: said once.
            const auto [tallied, tally] = ErrorTally::Wrap(log);
            FactoryParameters parameters;
            parameters.setFile(file);
            parameters.lookup = &lookup;
            parameters.log = tallied;
            if (!IOFactory::ReadFile(parameters)) {
                if (tally->errors().empty()) {
                    std::fprintf(stderr, "Error: cannot read %s\n", qPrintable(path));
                }
                code = 1;
                break;
            }
        }
        if (code == 0) {
            // The writer names the file with its reason: said once.
            const auto [tallied, tally] = ErrorTally::Wrap(log);
            FactoryParameters parameters;
            parameters.setFile(File(FromQString(command_line.export_path)));
            parameters.lookup = &lookup;
            parameters.log = tallied;
            parameters.models = ExportRoots(lookup);
            if (!IOFactory::WriteFile(parameters)) {
                if (tally->errors().empty()) {
                    std::fprintf(stderr, "Error: cannot write %s\n",
                                 qPrintable(command_line.export_path));
                }
                code = 1;
            }
        }
        // The history is cleared and the lookup destroyed, at the end of this block, before
        // ShutDownFramework unloads the modules.
        lookup.clearHistory();
    }
    ShutDownFramework(nullptr, log);
    return code;
}

int ApplicationSetup::runWindow(const CommandLine& command_line) {
    QApplication app(m_argc, m_argv);
    const QString screenshot = command_line.screenshot_path;
    // A run without a user prints the window log's warnings and errors, as --export does.
    auto forwarding = std::make_shared<ForwardingLog>(screenshot.isEmpty());
    const LogPtr log(forwarding);
    KavroProxyStyle* style = KavroProxyStyle::GlobalStyle();
    StartFramework(command_line, log);
    // The palette takes the colours of the theme the modules made current.
    if (style) {
        QApplication::setPalette(style->standardPalette());
    }
    const String name = ApplicationResource::application_name.value();
    // An empty application name falls back to a fixed title.
    QApplication::setApplicationName(name.empty() ? QStringLiteral("Kavro Orlix")
                                                  : ToQString(StringView(name)));
    if (const IconThemeSettings theme = QTIconManager::CurrentTheme(); !theme.theme_icon.empty()) {
        QApplication::setWindowIcon(QTIconManager::GetIconResourceBlocking(theme.theme_icon));
    }
    QApplication::setApplicationVersion(
        ToQString(StringView(ApplicationResource::application_version.value())));

    int code = 0;
    // The manager outlives the window and is destroyed only after ShutDownFramework; `windows`
    // lives on the stack for the whole run.
    auto models = std::make_unique<QTModelManager>();
    QTWindowManager windows;
    models->setWindowManager(&windows);
    {
        auto window = std::make_unique<MainWindow>(models.get(), &windows);
        window->setWindowTitle(QApplication::applicationName());
        if (!screenshot.isEmpty()) {
            // Each message shown in the panel goes to stderr through PrintMessage's level filter.
            QObject::connect(window->logPanel(), &LogPanel::messageShown,
                             [](const QString& text, int level) {
                                 PrintMessage(FromQString(text), u32(level));
                             });
        }
        // Replays the startup messages into the panel. This happens before setupUI, so the
        // modules' setup messages go straight to the panel.
        forwarding->setTarget(window->logPanel()->sink());
        ModuleManager::Instance().setupUI(models.get(), &windows, log);
        window->show();
        if (main_window_callback) {
            main_window_callback(window.get());
        }
        if (UpdateCheckManager::HasApplicationUpdateChecker()) {
            const LogPtr panel_log = window->log();
            // The handle from window->log() drops messages once the panel is gone, so a late
            // result cannot reach a destroyed panel. A "not configured" result is not logged.
            UpdateCheckManager::CheckForUpdates(
                ApplicationResource::application_version.value(), window.get(),
                [panel_log](const UpdateCheckResult& result) {
                    if (result.state != UpdateCheckResult::State::e_not_configured) {
                        panel_log.addMessage(result.message, LogLevel::Info);
                    }
                });
        }
        const bool print_layout = command_line.print_layout;
        MainWindow* shown = window.get();
        // A file the window keeps open to be mended (a model whose build failed) did not read:
        // a run without a user fails for it as --export does.
        auto failed = std::make_shared<QStringList>();
        QObject::connect(shown, &MainWindow::filesOpened, shown,
                         [failed](u32, const QStringList& paths) { *failed = paths; });
        shown->openFiles(command_line.files, [shown, screenshot, print_layout, failed](
                                                 u32, Buffer<UUID>) {
            // Without a screenshot the run simply waits for the user.
            if (screenshot.isEmpty()) {
                return;
            }
            const QStringList not_read = *failed;
            // Let the window lay out and the viewport draw, then grab and quit.
            QTimer::singleShot(500, shown, [shown, screenshot, print_layout, not_read] {
                // A picture of a scene that is not what was asked for is no picture: the
                // reasons were printed as the files were read; this names the files once more.
                if (!not_read.isEmpty()) {
                    std::fprintf(stderr,
                                 "Error: not every file could be opened (%s); no picture was "
                                 "saved\n",
                                 qPrintable(not_read.join(QStringLiteral(", "))));
                    QCoreApplication::exit(1);
                    return;
                }
                // The viewport's framebuffer is painted over the widget grab at the central
                // widget's origin.
                QImage image = shown->grab().toImage();
                ViewportWidget* viewport = shown->viewport();
                QWidget* view = shown->centralWidget();
                const QPoint origin = view->mapTo(shown, QPoint(0, 0));
                QString renderer;
                // Without a valid context the renderer stays empty, and --print-layout reports
                // "unavailable".
                if (viewport && viewport->isValid()) {
                    renderer = viewport->rendererName();
                    QPainter painter(&image);
                    painter.drawImage(origin, viewport->grabFramebuffer());
                }
                const bool saved = image.save(screenshot);
                if (!saved) {
                    std::fprintf(stderr, "Error: cannot save a screenshot to %s\n",
                                 qPrintable(screenshot));
                }
                if (print_layout) {
                    std::printf("opengl: %s\n",
                                renderer.isEmpty() ? "unavailable" : qPrintable(renderer));
                    std::printf("viewport: %d %d %d %d\n", origin.x(), origin.y(), view->width(),
                                view->height());
                    // Each general-group button is listed with its icon name and its rectangle in
                    // window coordinates.
                    for (const Button* button : shown->ribbon()->generalHomeGroup()->buttons()) {
                        const QPoint at = button->mapTo(shown, QPoint(0, 0));
                        std::printf("button: %s %d %d %d %d\n", button->iconName().c_str(), at.x(),
                                    at.y(), button->width(), button->height());
                    }
                    std::fflush(stdout);
                }
                // Ends app.exec with 0 when the picture was saved, 1 otherwise.
                QCoreApplication::exit(saved ? 0 : 1);
            });
        });
        code = app.exec();
        if (main_window_callback) {
            main_window_callback(nullptr);
        }
        // Detached before the panel is destroyed; from here on, messages are printed instead of
        // kept.
        forwarding->setTarget(nullptr);
        // Jobs still running work for windows that are gone: ask them to stop, so that the
        // program does not outlive its window by a whole slice.
        LogManager& logs = models->lookup().logManager();
        // Every named log of the lookup is asked to cancel its job.
        for (const String& name : logs.logNames()) {
            logs.findLog(name).requestCancel();
        }
        // Waits for the workers, runs what they posted while the window still exists, and only
        // then destroys the window.
        ThreadFunctions::WaitForIdle();
        QCoreApplication::sendPostedEvents();
        window.reset();
    }
    // The manager is closed after the window is gone, and destroyed after the modules have shut
    // down.
    ShutDownFramework(models.get(), log);
    models.reset();
    return code;
}

}  // namespace Kavro
