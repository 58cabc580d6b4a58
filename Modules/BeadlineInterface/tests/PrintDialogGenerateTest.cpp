/*
 * Tests the print dialog's Generate and Save paths against the fake slicer. It covers the status
 * text for each kind of failure, which buttons are on during and after a job, and that a job's
 * result reaches only its own dialog. It checks how Save proposes a name, accepts only G-code
 * extensions and reports errors, and how the status line follows the "Printer" log while a job
 * runs. It also covers the formatting of time, length and mass estimates. Most tests open a dialog
 * on a preview, click Generate, wait for the job to end and then read the widgets.
 */
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <set>
#include <stdexcept>

#include "Plintor/Exception.h"
#include "Plintor/LogManager.h"
#include "PrintDialogGenerateFixture.h"
#include "PrintEstimateFormat.h"
#include "TestSupport/OtherUser.h"

namespace Kavro {
namespace {

using Test::AddBox;
using Test::FakeSlicer;
using Test::GenerateFixture;

// Each row sets up one way of failing, then a fresh dialog generates and every check must hold for
// each row. The row's text must be the final status message, and error_dialog says whether a new
// QTErrorDialog opened, which only the framework Exception row expects.
TEST_F(GenerateFixture, EveryFailureShowsItsTextAndKeepsTheBar) {
    struct Row {
        const char* situation;
        const char* print_title;
        std::function<void()> arrange;
        const char* text;
        bool error_dialog;
    };
    const Row rows[] = {
        // A false answer shows the last refusal of the job; one from before the job does not
        // count, nor do lesser messages.
        {"slice returned false", "fail", [] {}, "fake-slicer: the print profile asks to fail",
         false},
        {"no backend", "", [] { SlicerBackendFactory::clear(); },
         "No slicer backend is registered.", false},
        {"false without a refusal", "",
         [this] {
             // An error logged before the job starts must not be reported as this job's refusal,
             // so the expected status is the generic text.
             manager->lookup().getLog("Printer").addMessage("An earlier refusal.", LogLevel::Error);
             FakeSlicer::Configure([](FakeSlicer::Controls& c) { c.fail_silently = true; });
         },
         "Generate failed. See log for details.", false},
        {"standard exception", "throw", [] {}, "fake-slicer: the print profile asks to throw",
         false},
        {"framework exception", "",
         [] {
             FakeSlicer::Configure([](FakeSlicer::Controls& c) {
                 c.to_throw = std::make_exception_ptr(Exception(TR("The engine broke down.")));
             });
         },
         "The engine broke down.", true},
        {"anything else", "",
         [] {
             // An int is neither a std::exception nor an Exception, so this row reaches the
             // catch-all case, whose text is "Unknown Error".
             FakeSlicer::Configure(
                 [](FakeSlicer::Controls& c) { c.to_throw = std::make_exception_ptr(42); });
         },
         "Unknown Error", false},
        // The job's own warning about a model left out is not why the backend failed.
        {"false after a warning of the job", "",
         [this] {
             // A second box gets a NaN x coordinate, so the job itself warns about leaving it out;
             // the backend then fails silently, and that warning must not become the status.
             Model broken = AddBox(manager->lookup(), Vector3d(0.1, 0.1, 0),
                                   Vector3d(0.12, 0.12, 0.01), "broken");
             auto lock = manager->lookup().writeLock();
             broken.getGeometry()->setPosition(0, Vector3d(std::nan(""), 0.11, 0.005));
             broken.getGeometry()->updateVertexColumns(true, true);
             FakeSlicer::Configure([](FakeSlicer::Controls& c) { c.fail_silently = true; });
         },
         "Generate failed. See log for details.", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.situation);
        // Each row starts from a reset fake and one freshly registered backend, because the "no
        // backend" row empties the factory and Configure settings would otherwise carry into the
        // next row.
        FakeSlicer::Reset();
        SlicerBackendFactory::clear();
        SlicerBackendFactory::registerBackend(new FakeSlicer);
        row.arrange();
        PrintSettings settings;
        // The fake slicer reacts to the titles "fail" and "throw", as the expected texts show; an
        // empty title leaves it on its default path.
        settings.print.title = row.print_title;
        const Model preview = addPreview(settings);
        auto dialog = openDialog(preview);
        // The count is taken after the dialog opens, so only error windows opened by this row's
        // failure make the comparison true.
        const u32 dialogs_before = QTErrorDialog::OpenDialogCount();
        generate(dialog.get());
        // Lets results queued from the worker reach the widgets before they are read.
        QApplication::processEvents();
        PrintDialogUI* ui = dialog->form();
        EXPECT_EQ(statusText(dialog.get()), row.text);
        EXPECT_TRUE(ui->status_bar->isVisible()) << "a failure keeps the bar";
        EXPECT_DOUBLE_EQ(ui->status_bar->percent(), 1.0);
        EXPECT_FALSE(ui->status_bar->isAttachedToLog());
        EXPECT_FALSE(ui->save_button->isEnabled());
        EXPECT_TRUE(ui->generate_button->isEnabled());
        EXPECT_TRUE(ui->calibrate_button->isEnabled());
        EXPECT_EQ(QTErrorDialog::OpenDialogCount() > dialogs_before, row.error_dialog);
        // Closes this row's error windows so they do not stay open into the next row.
        closeErrorDialogs();
    }
}

// Two print windows generate at once: each shows the refusal of its own job only.
TEST_F(GenerateFixture, EachWindowShowsItsOwnJobsRefusal) {
    // Both previews start with default settings; Far is then moved 10 units away from the cube so
    // that no visible model lies in its print volume.
    const Model near = addPreview(PrintSettings(), "Near");
    const Model far = addPreview(PrintSettings(), "Far");
    {
        auto lock = manager->lookup().writeLock();
        Model moved = far;
        moved.setTransform(Matrix4d::Translation(Vector3d(10, 10, 0)));  // away from the cube
    }
    auto near_dialog = openDialog(near);
    auto far_dialog = openDialog(far);
    FakeSlicer::Configure([](FakeSlicer::Controls& c) { c.fail_silently = true; });
    // With Hold set, the near job is parked in the fake backend until Release, and WaitUntilHeld
    // confirms that it got there.
    FakeSlicer::Hold();
    QApplication::setActiveWindow(near_dialog.get());
    QTest::mouseClick(near_dialog->form()->generate_button, Qt::LeftButton);
    ASSERT_TRUE(FakeSlicer::WaitUntilHeld());
    // The other window's job is refused while this one is in the backend.
    QApplication::setActiveWindow(far_dialog.get());
    QTest::mouseClick(far_dialog->form()->generate_button, Qt::LeftButton);
    // The far job must end on its own, with a refusal before the backend, while the near job is
    // still parked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !far_dialog->isJobRunning(); }, 10000));
    FakeSlicer::Release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !near_dialog->isJobRunning(); }, 10000));
    QApplication::processEvents();
    EXPECT_EQ(statusText(far_dialog.get()).toStdString(),
              "No visible models intersect the print volume.");
    // The far window's refusal, given while the near job ran, must not become the near window's
    // text.
    EXPECT_EQ(statusText(near_dialog.get()).toStdString(), "Generate failed. See log for details.")
        << "the backend said nothing";
}

// Two refusals that come before any job: a dialog whose target has no manager, then a target that
// is a plain model rather than a preview.
TEST_F(GenerateFixture, RefusalsBeforeAnyJob) {
    PrintDialog orphan(nullptr);
    // The target is created with a null manager, which gives the "No model manager available."
    // status.
    orphan.setTarget(QTDesignObject::Create(nullptr, UUID::CreateUUID()));
    orphan.show();
    orphan.form()->generate_button->click();
    EXPECT_EQ(statusText(&orphan), "No model manager available.");
    EXPECT_TRUE(orphan.form()->status_bar->isVisible());

    Model mesh = Model::CreateRoot("mesh");
    {
        auto lock = manager->lookup().writeLock();
        manager->lookup().addModel(mesh);
    }
    auto dialog = openDialog(mesh);
    dialog->form()->generate_button->click();
    EXPECT_EQ(statusText(dialog.get()), "Target is not a BeadlinePreview.");
    EXPECT_FALSE(dialog->isJobRunning());
    // A calls count of zero shows the backend was never entered.
    EXPECT_EQ(FakeSlicer::LastJob().calls, 0u);
}

// The estimates come from the fake's 3725 s, which shows as "1h 2m" with the leftover 5 s dropped,
// and its 1000 mm, which shows as "1.00m" followed by a mass.
TEST_F(GenerateFixture, SuccessShowsEstimatesThenAFailureKeepsTheFirstGCode) {
    FakeSlicer::Configure([](FakeSlicer::Controls& c) {
        c.print_time_seconds = 3725.0;
        c.filament_millimeters = 1000.0;
    });
    const Model preview = addPreview(PrintSettings());
    auto dialog = openDialog(preview);
    PrintDialogUI* ui = dialog->form();
    EXPECT_FALSE(ui->estimates_frame->isVisible()) << "no toolpath yet";
    // A successful job must advance the scene's time resource, so its value before the job is kept
    // for comparison.
    const Time before = manager->timeResource().value();
    generate(dialog.get());
    EXPECT_EQ(statusText(dialog.get()), "Generated. Click Save to export.");
    EXPECT_TRUE(ui->estimates_frame->isVisible());
    EXPECT_EQ(ui->estimates_time_label->text(), "<b>1h 2m</b>");
    EXPECT_EQ(ui->estimates_material_label->text(), "<b>1.00m (2.98g)</b>");
    EXPECT_TRUE(ui->save_button->isEnabled());
    EXPECT_GT(manager->timeResource().value(), before) << "the scene's output time moved";
    // The first output's bytes are kept to prove that the failing run later leaves the file
    // untouched.
    const std::string first = readBytes(dialog->outputFile().path().c_str());
    ASSERT_FALSE(first.empty());

    // A failed generation: Save stays off, also after a refresh, and the file is the first.
    PrintSettings failing = stored(preview);
    failing.print.title = "fail";
    {
        auto lock = manager->lookup().writeLock();
        BeadlinePreview(preview).setEngineSettings(failing);
    }
    dialog->setTarget(QTDesignObject::Create(manager.get(), preview.id()));
    // Retargeting alone keeps Save on, because the earlier output is still there.
    EXPECT_TRUE(ui->save_button->isEnabled()) << "the earlier G-code is there";
    generate(dialog.get());
    EXPECT_EQ(statusText(dialog.get()), "fake-slicer: the print profile asks to fail");
    EXPECT_FALSE(ui->save_button->isEnabled());
    // A refresh must not turn Save back on just because the old output file exists.
    dialog->updateValues();
    EXPECT_FALSE(ui->save_button->isEnabled()) << "not re-enabled by the old file";
    EXPECT_EQ(readBytes(dialog->outputFile().path().c_str()), first);
    EXPECT_EQ(ui->estimates_time_label->text(), "<b>1h 2m</b>") << "earlier estimates stay";
}

// While a job is parked in the backend, the status reads "Generating...", the bar is indeterminate
// and attached to the log, and all three buttons are off.
TEST_F(GenerateFixture, ButtonsStayOffWhileAJobRuns) {
    const Model preview = addPreview(PrintSettings());
    auto dialog = openDialog(preview);
    PrintDialogUI* ui = dialog->form();
    FakeSlicer::Hold();
    ui->generate_button->click();
    ASSERT_TRUE(FakeSlicer::WaitUntilHeld());
    EXPECT_EQ(statusText(dialog.get()), "Generating...");
    EXPECT_TRUE(ui->status_bar->isIndeterminate());
    EXPECT_TRUE(ui->status_bar->isAttachedToLog());
    for (QWidget* button :
         {static_cast<QWidget*>(ui->generate_button), static_cast<QWidget*>(ui->calibrate_button),
          static_cast<QWidget*>(ui->save_button)}) {
        EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
    }
    dialog->updateValues();
    EXPECT_FALSE(ui->save_button->isEnabled()) << "a refresh keeps Save off";
    // Calling the slot directly goes around the disabled button; the later calls count of 1 shows
    // that the dialog itself refuses a second job while one runs.
    QMetaObject::invokeMethod(dialog.get(), "onGenerateClickedSlot");
    FakeSlicer::Release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isJobRunning(); }, 10000));
    // Waiting for idle threads and queued events gives a second job, had one started, the time to
    // be counted.
    ThreadFunctions::WaitForIdle();
    QApplication::processEvents();
    EXPECT_EQ(FakeSlicer::LastJob().calls, 1u) << "one job only";
    EXPECT_TRUE(ui->generate_button->isEnabled());
    EXPECT_TRUE(ui->calibrate_button->isEnabled());
    EXPECT_TRUE(ui->save_button->isEnabled());
}

// The dialog is destroyed while its job is parked. After release the backend has run once, but the
// scene's time resource is unchanged, so no result was posted to the scene.
TEST_F(GenerateFixture, ADialogDestroyedMidJobGetsNothing) {
    const Model preview = addPreview(PrintSettings());
    auto dialog = openDialog(preview);
    const Time before = manager->timeResource().value();
    FakeSlicer::Hold();
    dialog->form()->generate_button->click();
    ASSERT_TRUE(FakeSlicer::WaitUntilHeld());
    dialog.reset();
    FakeSlicer::Release();
    ThreadFunctions::WaitForIdle();
    QApplication::processEvents();
    EXPECT_EQ(FakeSlicer::LastJob().calls, 1u);
    EXPECT_EQ(manager->timeResource().value(), before) << "nothing was posted";
}

// Save is driven through the chooser's answer hook, so no window is shown.
TEST_F(GenerateFixture, SaveCopiesThroughTheChooser) {
    namespace fs = std::filesystem;
    const fs::path dir = Kavro::Test::MakeTempDir("save");
    const Model preview = addPreview(PrintSettings(), "");
    auto dialog = openDialog(preview);
    PrintDialogUI* ui = dialog->form();

    // Nothing generated yet.
    ui->save_button->setEnabled(true);
    ui->save_button->click();
    EXPECT_EQ(statusText(dialog.get()), "No generated g-code to save. Click Generate first.");
    EXPECT_FALSE(ui->save_button->isEnabled());

    generate(dialog.get());
    String proposed;
    String answer((dir / "X.gcode").c_str());
    // The hook records the proposed name and answers with answer. An empty answer means no paths,
    // which the dialog reports as "Save cancelled.".
    FileChooserDialog::SetAnswerHook([&](const FileChooserDialog& chooser) {
        proposed = chooser.currentFileName();
        Buffer<String> paths;
        if (!answer.empty()) {
            paths.push_back(answer);
        }
        return paths;
    });
    const auto save = [&] {
        ui->save_button->click();
        QApplication::processEvents();
    };
    {
        auto lock = manager->lookup().writeLock();
        // The current model is the preview, created with an empty name, so the proposal falls back
        // to "Print.gcode".
        manager->lookup().setCurrentModel(preview);
    }
    save();
    EXPECT_EQ(proposed, "Print.gcode") << "a nameless model";
    EXPECT_EQ(statusText(dialog.get()), "Saved to X.gcode");
    // The saved file must be a byte-for-byte copy of the dialog's output.
    EXPECT_EQ(readBytes(dir / "X.gcode"), readBytes(dialog->outputFile().path().c_str()));
    ASSERT_NE(dialog->fileChooser(), nullptr);
    EXPECT_EQ(dialog->fileChooser()->formats().size(), 1u);
    EXPECT_EQ(dialog->fileChooser()->formats()[0].extension, ".gcode");

    // A model name is proposed with its path separators and control characters replaced.
    {
        auto lock = manager->lookup().writeLock();
        // The slash, backslash and tab each become "_", so "a/b\\c\td" is proposed as
        // "a_b_c_d.gcode".
        Model(preview).setName("a/b\\c\td");
    }
    save();
    EXPECT_EQ(proposed, "a_b_c_d.gcode");

    answer = String();
    save();
    EXPECT_EQ(statusText(dialog.get()), "Save cancelled.");

    // The answer is the folder itself, so the copy fails; the status points to the log and the bar
    // stays visible.
    answer = String(dir.c_str());  // a folder: the copy fails
    save();
    EXPECT_EQ(statusText(dialog.get()), "Save failed. See log for details.");
    EXPECT_TRUE(ui->status_bar->isVisible());

    // The G-code vanishes between the click and the answer.
    answer = String((dir / "late.gcode").c_str());
    // This hook deletes the output between the click and the answer. The dialog must then report
    // the file missing, turn Save off and create no destination file.
    FileChooserDialog::SetAnswerHook([&](const FileChooserDialog&) {
        fs::remove(dialog->outputFile().path().c_str());
        return Buffer<String>{answer};
    });
    save();
    EXPECT_EQ(statusText(dialog.get()), "Generated g-code is missing. Click Generate again.");
    EXPECT_FALSE(ui->save_button->isEnabled());
    EXPECT_FALSE(fs::exists(dir / "late.gcode"));
}

// Save as a user goes: the name typed into the print window's file window and Return (Yes when
// asked to replace a file). The G-code goes under a G-code extension only; a name typed without
// one gets ".gcode"; another user's protected file stays, and the log names it with the reason.
TEST_F(GenerateFixture, SaveWritesGCodeUnderAGCodeNameOnly) {
    namespace fs = std::filesystem;
    // A shared folder is used because the last part of the test saves as another user.
    const fs::path dir = Kavro::Test::MakeSharedTempDir("typed");
    auto dialog = openDialog(addPreview(PrintSettings()));
    PrintDialogUI* ui = dialog->form();
    generate(dialog.get());
    const std::string gcode = readBytes(dialog->outputFile().path().c_str());
    ASSERT_FALSE(gcode.empty());
    const LogPtr printer_log = manager->lookup().getLog("Printer");
    LogCollector collector;
    ASSERT_TRUE(LogManager::AddReceiver(printer_log, &collector));
    // Drives the real QFileDialog: click Save, wait for its window, find the "fileNameEdit" line
    // edit, then type the path and press Return.
    const auto save_typed = [&](const fs::path& path) {
        QTest::mouseClick(ui->save_button, Qt::LeftButton);
        QFileDialog* window = dialog->fileChooser() ? dialog->fileChooser()->window() : nullptr;
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        auto* name = window->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        // Every 20 ms the timer clicks Yes on any modal QMessageBox, which answers a replace
        // question if one appears.
        QTimer yes;
        QObject::connect(&yes, &QTimer::timeout, [] {
            if (auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                QTest::mouseClick(question->button(QMessageBox::Yes), Qt::LeftButton);
            }
        });
        yes.start(20);
        const QString typed = QString::fromStdString(path.string());
        // The name typed and Return; the name completer's list, which may open late (once the
        // folder is read) and take keys, closed first and the name typed again when it lost
        // some, as a user does.
        for (int tries = 0; tries < 10 && dialog->fileChooser()->window(); ++tries) {
            // Each completer popup is dismissed with Escape until none is active, so the Return
            // key reaches the name field.
            while (QWidget* popup = QApplication::activePopupWidget()) {
                QTest::keyClick(popup, Qt::Key_Escape);
            }
            // If the completer swallowed keys, the field is selected in full and retyped, and the
            // loop checks again before pressing Return.
            if (name->text() != typed) {
                name->setFocus();
                QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(name, typed);
                continue;
            }
            QTest::keyClick(name, Qt::Key_Return);
            // Waits up to 500 ms for the chooser to close; at most 10 tries are made in all.
            QTest::qWaitFor([&] { return !dialog->fileChooser()->window(); }, 500);
        }
        EXPECT_EQ(dialog->fileChooser()->window(), nullptr) << "the window took the name";
        QApplication::processEvents();
    };
    struct Case {
        const char* typed;
        const char* saved;  // the file written, or none
        const char* status;
    };
    const Case cases[] = {
        {"model.stl", nullptr, "Not saved: \".stl\" is not G-code (.gcode, .gco)"},
        {"UPPER.GCODE", "UPPER.GCODE", "Saved to UPPER.GCODE"},
        {"part.v2.gco", "part.v2.gco", "Saved to part.v2.gco"},
        {"noext", "noext.gcode", "Saved to noext.gcode"},
        {"model.stl", nullptr, "Not saved: \".stl\" is not G-code (.gcode, .gco)"},
        {"part.gcode.glb", nullptr, "Not saved: \".glb\" is not G-code (.gcode, .gco)"},
    };
    // ".stl" and "part.gcode.glb" are refused, naming the last extension. Upper-case ".GCODE" and
    // ".gco" are kept as typed, "part.v2.gco" shows that only the last dot counts, and "noext"
    // gains ".gcode". The second "model.stl" shows the refusal still holds after successful saves.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        save_typed(dir / c.typed);
        EXPECT_EQ(statusText(dialog.get()).toStdString(), c.status);
        EXPECT_TRUE(ui->status_bar->isVisible());
        if (c.saved) {
            EXPECT_EQ(readBytes(dir / c.saved), gcode);
        }
    }
    // The folder listing shows that only the three accepted names were written, with no file for a
    // refused one.
    std::set<std::string> written;
    for (const auto& entry : fs::directory_iterator(dir)) {
        written.insert(entry.path().filename().string());
    }
    EXPECT_EQ(written, (std::set<std::string>{"UPPER.GCODE", "noext.gcode", "part.v2.gco"}));

    // A write-protected G-code, chosen by a user who may not replace it: refused, said once.
    const fs::path theirs = dir / "theirs.gcode";
    // The hand-written file is made read-only for everyone. The dialog's output is made readable
    // to others and its folder opened to the other user, so only the destination can make the save
    // fail.
    std::ofstream(theirs) << "; by hand\n";
    fs::permissions(theirs, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(dialog->outputFile().path().c_str(), fs::perms::others_read,
                    fs::perm_options::add);
    Kavro::Test::OpenToOtherUser(fs::path(dialog->outputFile().path().c_str()).parent_path());
    collector.clear();
    {
        // The save runs as the other user only for the duration of this block.
        const Kavro::Test::AsOtherUser other;
        save_typed(theirs);
    }
    EXPECT_EQ(statusText(dialog.get()), "Save failed. See log for details.");
    EXPECT_EQ(readBytes(theirs), "; by hand\n");
    const auto messages = collector.messages(LogLevel::Error);
    // Exactly one error is logged, naming the destination and strerror(EACCES).
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].toStdString(),
              "Could not write " + theirs.string() + ": " + std::strerror(EACCES))
        << "the destination and the reason, not the program's own file";
    LogManager::RemoveReceiver(printer_log, &collector);
}

// While a job runs the status line shows the "Printer" log's latest message, as the log itself
// received it; after the job the status texts take over again.
TEST_F(GenerateFixture, StatusLineShowsThePrinterLogWhileAJobRuns) {
    auto dialog = openDialog(addPreview(PrintSettings()));
    PrintDialogUI* ui = dialog->form();
    const LogPtr printer_log = manager->lookup().getLog("Printer");
    LogCollector collector;
    ASSERT_TRUE(LogManager::AddReceiver(printer_log, &collector));
    FakeSlicer::Hold();
    QTest::mouseClick(ui->generate_button, Qt::LeftButton);
    ASSERT_TRUE(FakeSlicer::WaitUntilHeld());
    // Waits until the status text equals the last message the collector received from the
    // "Printer" log, decoded as UTF-8.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto messages = collector.messages();
            return !messages.empty() &&
                   ui->status_bar->message() == QString::fromUtf8(messages.back().c_str());
        },
        5000))
        << ui->status_bar->message().toStdString();
    EXPECT_TRUE(ui->status_bar->isVisible());

    // A message of the log written now, from this thread, arrives as well.
    printer_log.addMessage("No visible models intersect the print volume.", LogLevel::Warning);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return ui->status_bar->message() == "No visible models intersect the print volume.";
        },
        5000));
    FakeSlicer::Release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->isJobRunning(); }, 10000));
    // Once the job ends, the success text replaces the log message.
    EXPECT_EQ(statusText(dialog.get()), "Generated. Click Save to export.");
    LogManager::RemoveReceiver(printer_log, &collector);
}

// A refusal of the slice stays readable in the status line once the job has ended.
TEST_F(GenerateFixture, ARefusalStaysInTheStatusLine) {
    {
        // The cube is removed and a box is added at x and y of 5, away from the preview, so that
        // the job is refused before it reaches the backend.
        auto lock = manager->lookup().writeLock();
        ASSERT_TRUE(manager->lookup().removeModel(cube.id()));
    }
    AddBox(manager->lookup(), Vector3d(5, 5, 0), Vector3d(5.02, 5.02, 0.02), "far away");
    auto dialog = openDialog(addPreview(PrintSettings()));
    PrintDialogUI* ui = dialog->form();
    QTest::mouseClick(ui->generate_button, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isJobRunning(); }, 10000));
    ThreadFunctions::WaitForIdle();
    QApplication::processEvents();
    EXPECT_EQ(FakeSlicer::LastJob().calls, 0u) << "refused before the backend";
    EXPECT_TRUE(ui->status_bar->isVisible());
    // Checked with contains, so extra text around the refusal is allowed.
    EXPECT_TRUE(ui->status_bar->message().contains("No visible models intersect the print volume."))
        << ui->status_bar->message().toStdString();
    EXPECT_FALSE(ui->save_button->isEnabled());
}

// Without a model in focus the chooser proposes the scene's first named model of the user's,
// not the printer (the application's own) and not "Print".
TEST_F(GenerateFixture, SaveProposesTheScenesNamedModel) {
    // The preview itself is named "3D Print 1", and no current model is set; the hook answers with
    // no path, so the save is cancelled after the name is recorded.
    const Model preview = addPreview(PrintSettings(), "3D Print 1");
    auto dialog = openDialog(preview);
    generate(dialog.get());
    String proposed;
    FileChooserDialog::SetAnswerHook([&](const FileChooserDialog& chooser) {
        proposed = chooser.currentFileName();
        return Buffer<String>();
    });
    dialog->form()->save_button->click();
    QApplication::processEvents();
    EXPECT_EQ(proposed, "cube.gcode");
}

// Times: 3725 s gives "1h 2m" and 59.6 s rounds up to "1m 0s". Zero, negative, NaN, infinite and
// 2e12 s give empty text.
TEST(PrintEstimateFormatTest, TimesLengthsAndMasses) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double seconds;
        const char* text;
    } times[] = {{3725, "1h 2m"}, {59.6, "1m 0s"}, {45, "45s"}, {0, ""},    {-5, ""},
                 {nan, ""},       {inf, ""},       {-inf, ""},  {2e12, ""}, {7200, "2h 0m"}};
    for (const auto& c : times) {
        EXPECT_EQ(formatPrintTime(c.seconds), c.text) << c.seconds;
    }
    const struct {
        double mm;
        const char* text;
    } lengths[] = {{523.4, "523mm"}, {999.6, "1000mm"}, {1234, "1.23m"}, {20000, "20.0m"},
                   {0, ""},          {nan, ""},         {inf, ""}};
    // Lengths under a metre stay in mm, so 999.6 gives "1000mm", while from 1234 mm they show in
    // metres with three significant digits, as in "1.23m" and "20.0m".
    for (const auto& c : lengths) {
        EXPECT_EQ(formatFilamentLength(c.mm), c.text) << c.mm;
    }
    const struct {
        double mm;
        double diameter;
        const char* text;
    } masses[] = {{1000, 1.75, "2.98g"}, {50000, 1.75, "149g"}, {5000, 1.75, "14.9g"},
                  {1000, 0, ""},         {1000, nan, ""},       {inf, 1.75, ""},
                  {1e300, 1e300, ""}};
    // Masses keep three significant digits: 2.98g, 14.9g, 149g. A zero or NaN diameter, an
    // infinite length, and 1e300 by 1e300, whose product overflows, all give empty text.
    for (const auto& c : masses) {
        EXPECT_EQ(formatFilamentMass(c.mm, c.diameter), c.text) << c.mm << " " << c.diameter;
    }
}

// A time of 0 with filament shows a bold "-". A diameter of 0 gives no mass, so the material label
// holds only the length.
TEST_F(GenerateFixture, EstimatesLineCases) {
    // Time 0 with filament: a bold "-"; a diameter of 0: the length alone.
    FakeSlicer::Configure([](FakeSlicer::Controls& c) {
        c.print_time_seconds = 0.0;
        c.filament_millimeters = 1000.0;
    });
    PrintSettings settings;
    settings.printer.material_diameter = 0.0;
    const Model preview = addPreview(settings);
    auto dialog = openDialog(preview);
    generate(dialog.get());
    EXPECT_EQ(dialog->form()->estimates_time_label->text(), "<b>-</b>");
    EXPECT_EQ(dialog->form()->estimates_material_label->text(), "<b>1.00m</b>");
}

}  // namespace
}  // namespace Kavro
