// Generate, save and the estimates line of the print dialog.
#include <QLabel>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <tuple>

#include "Beadline/BeadlinePreview.h"
#include "Beadline/GCodeFactory.h"
#include "JobLog.h"
#include "Kavro/QTErrorDialog.h"
#include "Kavro/QTModelManager.h"
#include "Kavro/QTWindowManager.h"
#include "Panelkit/Button.h"
#include "Panelkit/FileChooserDialog.h"
#include "Panelkit/ProgressWidget.h"
#include "Panelkit/QTTools.h"
#include "Panelkit/QtString.h"
#include "Panelkit/ResizeVisibleAnimation.h"
#include "Plintor/Exception.h"
#include "Plintor/ThreadFunctions.h"
#include "Plintor/Time.h"
#include "PreviewAccess.h"
#include "PrintDialog.h"
#include "PrintDialogUI.h"
#include "PrintEstimateFormat.h"
#include "Scenia/DesignObjectLookup.h"

namespace Kavro {

namespace {

// What the generate job needs, read on the user-interface thread before it starts.
struct GenerateJob {
    // Guarded pointers become null if the dialog or manager is destroyed while the job runs, which
    // the completion checks. The lookup is a raw pointer, and the output path is taken when
    // Generate was clicked.
    QPointer<PrintDialog> dialog;
    QPointer<QTModelManager> manager;
    DesignObjectLookup* lookup = nullptr;
    Model target;
    File file;
    // The job's own log over the "Printer" log, and the handle that reads its refusal.
    LogPtr log;
    std::shared_ptr<JobLog> own_log;
};

// Slices on the worker pool. A failure's message is the exception's, else the refusal the job
// itself reported last (empty when there was none).
bool RunSlice(const GenerateJob& job, String& failure) {
    // Returns true only when the slice succeeded. Every failure path leaves a non-empty message in
    // failure, except a job cancelled before it began.
    try {
        // Stopped before it began (its preview left the scene): the preview is not touched.
        if (job.log.isCancelled()) {
            return false;
        }
        Model model = job.target;
        {
            // Wrapping a preview that lost a child completes it: a change.
            WLock lock = job.lookup->writeLock();
            PreviewAccess::Complete(model);
        }
        BeadlinePreview preview(model);
        if (preview.slice(job.file, job.lookup, job.log)) {
            return true;
        }
        failure = job.own_log->refusal();
        return false;
    } catch (const Exception& error) {
        // Only this exception type also raises an error dialog, besides giving its message.
        QTErrorDialog::CreateErrorDialog(error, LogPtr());
        failure = error.message().text();
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "Unknown Error";
    }
    // An exception without a text.
    if (failure.empty()) {
        failure = "Unknown Error";
    }
    return false;
}

// Why `destination` is no name for the G-code the print window saves: its extension is none
// of G-code's (a name without one is left as it was chosen). Empty when it is one.
TranslatedString NotAGCodeName(const File& destination) {
    const String extension = destination.extension();
    if (extension.empty()) {
        return {};
    }
    Buffer<FileFormat> formats;
    // The set of formats depends on this flag, which differs from the one Save passes.
    GCodeFactory::DefaultFactory()->getSupportedFormats(formats, true);
    String listed;
    for (const FileFormat& format : formats) {
        if (format.matchesExtension(extension)) {
            return {};
        }
        // Collects the extensions of every format checked. For "part.txt" with no format matching,
        // the message lists all of them joined by ", ".
        listed.append(listed.empty() ? "" : ", ");
        listed.append(format.extension);
    }
    // Short enough for the status line.
    return TR("Not saved: \"[extension]\" is not G-code ([extensions])")
        .replace("[extension]", extension)
        .replace("[extensions]", listed);
}

}  // namespace

void PrintDialog::scheduleProgressBarHide() {
    // Without a timer the bar stays visible until it is hidden explicitly.
    if (progress_hide_timer) {
        progress_hide_timer->start();
    }
}

void PrintDialog::showProgressBar(bool show) {
    // Stops a pending hide, so a new message is not hidden by a timer started for an older one.
    if (progress_hide_timer) {
        progress_hide_timer->stop();
    }
    ResizeVisibleAnimation::run(ui->status_bar, show, true, -1, 0);
}

void PrintDialog::showStatus(const TranslatedString& message) {
    ui->status_bar->setMessage(message);
    showProgressBar(true);
}

// Unlike showStatus, the bar hides again when the timer fires.
void PrintDialog::showStatusForAWhile(const TranslatedString& message) {
    showStatus(message);
    scheduleProgressBarHide();
}

void PrintDialog::setJobRunning(bool running) {
    job_running = running;
    if (!running) {
        // Dropping the handle on finish stops closeIfTargetLeft from cancelling a job that already
        // ended.
        running_job.reset();
    }
    ui->generate_button->setEnabled(!running);
    ui->calibrate_button->setEnabled(!running);
    setCalibrationGenerateEnabled(!running);
    if (running) {
        ui->save_button->setEnabled(false);
        // Snapshots the printer choices at start. finishGenerate compares them to tell whether the
        // printer changed while slicing.
        job_printer_choices = printer_choices;
    }
}

void PrintDialog::onGenerateClickedSlot() {
    // One job at a time; a second click while slicing is ignored.
    if (job_running) {
        return;
    }
    if (!model_manager) {
        showStatus(TR("No model manager available."));
        return;
    }
    DesignObjectLookup* lookup = model_manager->getLookup();
    GenerateJob job;
    {
        RLock lock = lookup->readLock();
        job.target = getModel();
        if (!PreviewAccess::IsPreview(job.target)) {
            // Released before the status is shown, so the lock is not held during widget updates.
            lock.unlock();
            showStatus(TR("Target is not a BeadlinePreview."));
            return;
        }
    }
    setJobRunning(true);
    ui->status_bar->setMessage(TR("Generating..."));
    ui->status_bar->setToIndeterminateState(true);
    showProgressBar(true);
    const LogPtr printer_log = lookup->getLog("Printer");
    // The status bar follows the "Printer" log only when that log has a sink.
    if (printer_log.hasSink()) {
        ui->status_bar->attachToLog(printer_log);
    }
    // The job writes to its own log over the "Printer" log. The handle kept in running_job lets
    // closeIfTargetLeft cancel it and lets RunSlice read its refusal.
    std::tie(job.log, job.own_log) = JobLog::Over(printer_log);
    running_job = job.own_log;
    job.dialog = this;
    job.manager = model_manager;
    job.lookup = lookup;
    job.file = output_file;

    // The job is captured by value, so the worker and the completion each hold their own copy of
    // the guarded pointers and the target.
    const bool queued = ThreadFunctions::RequestConcurrentExecution("3D Print", [job] {
        String failure;
        const bool succeeded = RunSlice(job, failure);
        // The completion goes through the model manager, which outlives its dialogs; the
        // dialog is tested there, on its own thread.
        QTModelManager* manager = job.manager.data();
        // With the manager gone there is no thread to post to, and the completion is dropped.
        if (!manager) {
            return;
        }
        QTTools::PostToThread(manager, [job, succeeded, failure] {
            PrintDialog* dialog = job.dialog.data();
            if (!dialog || !job.manager) {
                return;
            }
            if (succeeded) {
                // On success the time resource is stamped and the lookup refreshed before the
                // dialog updates, so the dialog reads the new result.
                job.manager->timeResource().set(Time::SystemTime());
                job.lookup->refresh();
            }
            dialog->finishGenerate(succeeded, failure, job.target);
        });
    });
    if (!queued) {
        // When the pool refuses the job, it fails at once with an empty message, which shows
        // "Generate failed. See log for details."
        finishGenerate(false, String(), job.target);
    }
}

void PrintDialog::finishGenerate(bool succeeded, const String& failure, const Model& target) {
    ui->status_bar->detachFromLog();
    setJobRunning(false);
    if (succeeded) {
        last_generation_succeeded = output_file.exists();
        // The result belongs to the current printer only if the printer choices are the same as
        // when the job started.
        setResultForPrinter(job_printer_choices == printer_choices);
        ui->status_bar->setMessage(TR("Generated. Click Save to export."));
        refreshEstimatesDisplay();
        // Save needs both a file on disk and a result made for the current printer.
        ui->save_button->setEnabled(last_generation_succeeded && result_for_printer);
        ui->status_bar->setPercent(1.0);
        scheduleProgressBarHide();
        if (model_manager) {
            if (target.valid()) {
                model_manager->lookup().setViewportFocus(AutoZoomFocus::e_models, {target.id()});
            }
            if (QTWindowManager* windows = model_manager->windowManager()) {
                windows->refresh(UUID::Null());
            }
        }
    } else {
        last_generation_succeeded = false;
        ui->status_bar->setMessage(failure.empty() ? TR("Generate failed. See log for details.")
                                                   : TranslatedString::DirectString(failure));
        ui->status_bar->setPercent(1.0);
        showProgressBar(true);
    }
    updateValues();
}

void PrintDialog::onSaveClickedSlot() {
    // The file can vanish after Generate. Save is disabled again until the next successful
    // Generate.
    if (!output_file.exists()) {
        ui->save_button->setEnabled(false);
        showStatus(TR("No generated g-code to save. Click Generate first."));
        return;
    }
    if (!file_chooser) {
        createFileChooser();
    }
    Buffer<FileFormat> formats;
    GCodeFactory::DefaultFactory()->getSupportedFormats(formats, false);
    if (formats.empty()) {
        showStatus(TR("G-code writer is not available."));
        return;
    }
    file_chooser->setOptions(formats, true);
    String name;
    if (model_manager) {
        RLock lock = model_manager->lookup().readLock();
        const Model current = model_manager->lookup().currentModel();
        if (current.valid()) {
            name = current.name().text();
        }
    }
    // The suggested name comes from the scene's current model, not the dialog's target, plus the
    // first supported format's extension.
    file_chooser->setCurrentFileName(SaveFileStem(name) + formats[0].extension);
    file_chooser->autoShowDialog(PopupInfo());
}

void PrintDialog::onFileChosen() {
    const Buffer<File>& selected = file_chooser->getSelected();
    if (selected.empty()) {
        showStatusForAWhile(TR("Save cancelled."));
        return;
    }
    if (!output_file.exists()) {
        ui->save_button->setEnabled(false);
        showStatus(TR("Generated g-code is missing. Click Generate again."));
        return;
    }
    const LogPtr log = model_manager ? model_manager->lookup().getLog("Printer") : LogPtr();
    const File& destination = selected[0];
    ui->status_bar->setPercent(1.0);
    // A name without an extension is accepted. A wrong extension stops the save before anything is
    // copied.
    if (const TranslatedString refusal = NotAGCodeName(destination); !refusal.empty()) {
        showStatus(refusal);
        return;
    }
    if (output_file.copyTo(destination, true, log)) {
        showStatusForAWhile(TR("Saved to [name]").replace("[name]", destination.name()));
    } else {
        showStatus(TR("Save failed. See log for details."));
    }
}

void PrintDialog::refreshEstimatesDisplay() {
    PreviewAccess::Estimates estimates{std::nan(""), std::nan("")};
    // A result made for another printer shows no estimates: both stay NaN and the frame is hidden.
    if (result_for_printer) {
        DesignObjectLookup* lookup =
            model_manager ? model_manager->getLookup() : (target() ? target()->lookup() : nullptr);
        RLock lock = lookup ? lookup->readLock() : RLock();
        estimates = PreviewAccess::EstimatesOf(getModel());
    }
    // The frame is hidden only when both estimates are missing. If just one is missing, "-" is
    // shown in its place.
    if (std::isnan(estimates.seconds) && std::isnan(estimates.millimeters)) {
        ResizeVisibleAnimation::run(ui->estimates_frame, false, true, -1, 0);
        ui->status_bar->setHorizontalAnimated(true, 250);
        ui->status_bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        return;
    }
    const String time = formatPrintTime(estimates.seconds);
    const String length = formatFilamentLength(estimates.millimeters);
    // The mass uses the printer's material diameter times 1000, which the commit copies from the
    // first filament.
    const String mass = formatFilamentMass(estimates.millimeters,
                                           engine_settings.printer.material_diameter * 1000.0);
    String material = length.empty() ? String("-") : length;
    if (!length.empty() && !mass.empty()) {
        material += " (" + mass + ")";
    }
    ui->estimates_time_label->setText(
        ToQString(String("<b>") + (time.empty() ? String("-") : time) + "</b>"));
    ui->estimates_material_label->setText(ToQString(String("<b>") + material + "</b>"));
    ResizeVisibleAnimation::run(ui->estimates_frame, true, true, -1, 0);
    ui->status_bar->setHorizontalAnimated(true, 250);
    ui->status_bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

}  // namespace Kavro
