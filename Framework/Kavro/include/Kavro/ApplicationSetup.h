#pragma once

#include <QStringList>
#include <functional>
#include <memory>

#include "Kavro/KavroExport.h"
#include "Plintor/String.h"

class QWidget;

namespace Kavro {

// What the command line asks for.
struct KAVRO_EXPORT CommandLine {
    QStringList files;          // opened at start
    QString export_path;        // --export OUT: write the opened scene there and exit
    QString screenshot_path;    // --screenshot FILE: save the window once the scene is drawn, exit
    QString modules_dir;        // --modules DIR: load modules from there
    bool help = false;          // --help: print the usage and exit
    bool print_layout = false;  // --print-layout: with --screenshot, print where things are
    QStringList errors;         // unknown options, missing values

    static CommandLine Parse(const QStringList& arguments);  // arguments without the program
};

// The application object: creates the QApplication, loads the modules, runs their hook phases,
// shows the main window, runs the event loop and returns the exit code.
class KAVRO_EXPORT ApplicationSetup {
public:
    ApplicationSetup(int argc, char** argv);
    virtual ~ApplicationSetup();
    ApplicationSetup(const ApplicationSetup&) = delete;
    ApplicationSetup& operator=(const ApplicationSetup&) = delete;

    virtual int launch();

    // Called with the main window once it exists, and with null when it goes.
    std::function<void(QWidget*)> main_window_callback;

    // The modules folder beside the program: <exe>/../modules (build tree) or
    // <exe>/../lib/kavro-orlix/modules (installed).
    static String DefaultModulesFolder();

private:
    int runExport(const CommandLine& command_line);
    int runWindow(const CommandLine& command_line);

    int m_argc;
    char** m_argv;
};

}  // namespace Kavro
