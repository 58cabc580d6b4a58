/*
 * Sets up print dialog tests of the Generate path with a scene holding one box, a fake slicer
 * registered with the backend factory, and a boolean engine. SetUp resets the fake and clears the
 * file chooser's answer hook before registering. TearDown releases any held job, waits for worker
 * threads and pending events, and closes error windows before unregistering. The helpers click
 * Generate and wait up to ten seconds for the job to end, read the status bar's text, and read a
 * file's whole contents as bytes.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Kavro/QTErrorDialog.h"
#include "Panelkit/FileChooserDialog.h"
#include "Plintor/ThreadFunctions.h"
#include "PrintDialogFixture.h"
#include "PrintSceneFixtures.h"
#include "TestSupport/FakeSlicer.h"
#include "TestSupport/TestEnvironment.h"

namespace Kavro::Test {

// A scene with a small box, the fake backend and a boolean engine: Generate can slice.
class GenerateFixture : public PrintDialogFixture {
protected:
    void SetUp() override {
        PrintDialogFixture::SetUp();
        FakeSlicer::Reset();
        FileChooserDialog::SetAnswerHook(nullptr);
        SlicerBackendFactory::registerBackend(new FakeSlicer);
        SolidMerge::AddAvailableBooleanEngine(&engine);
        cube =
            AddBox(manager->lookup(), Vector3d(0.05, 0.05, 0), Vector3d(0.07, 0.07, 0.02), "cube");
    }
    void TearDown() override {
        // Release comes before WaitForIdle so that a job a test left held in the fake backend can
        // finish, and the wait can return.
        FakeSlicer::Release();
        ThreadFunctions::WaitForIdle();
        QApplication::processEvents();
        closeErrorDialogs();
        FileChooserDialog::SetAnswerHook(nullptr);
        SolidMerge::RemoveAvailableBooleanEngine(&engine);
        FakeSlicer::Reset();
        PrintDialogFixture::TearDown();
    }

    static void closeErrorDialogs() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* error = qobject_cast<QTErrorDialog*>(widget)) {
                error->close();
            }
        }
        QApplication::processEvents();
    }

    // Clicks Generate and waits for the completion.
    static void generate(PrintDialog* dialog) {
        dialog->form()->generate_button->click();
        EXPECT_TRUE(QTest::qWaitFor([dialog] { return !dialog->isJobRunning(); }, 10000))
            << "the job completes";
    }

    static QString statusText(PrintDialog* dialog) { return dialog->form()->status_bar->message(); }

    static std::string readBytes(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    EchoEngine engine;
    Model cube;
};

}  // namespace Kavro::Test
