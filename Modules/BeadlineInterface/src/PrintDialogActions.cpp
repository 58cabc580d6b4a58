// The print dialog's view actions, the printer gallery and calibration results, the bed
// assets, and the openers of the estimates breakdown and the infill guide.
#include <QPointer>
#include <cmath>
#include <limits>
#include <memory>
#include <tuple>

#include "Beadline/BeadlinePreview.h"
#include "Beadline/CalibrationResults.h"
#include "Beadline/LatestRequests.h"
#include "Beadline/PrintProfileCatalog.h"
#include "Beadline/PrintToolpath.h"
#include "Beadline/SlicerBackendFactory.h"
#include "CalibrationConfigDialog.h"
#include "CalibrationConfigDialogUI.h"
#include "CatalogAccess.h"
#include "DefaultPrintSettings.h"
#include "InfillPatternHelpDialog.h"
#include "JobLog.h"
#include "Kavro/QTErrorDialog.h"
#include "Kavro/QTModelManager.h"
#include "Panelkit/Button.h"
#include "Panelkit/ProgressWidget.h"
#include "Panelkit/QCustomComboBox.h"
#include "Panelkit/QCustomLineEdit.h"
#include "Panelkit/QTTools.h"
#include "Panelkit/WidgetOptions.h"
#include "Plintor/Exception.h"
#include "Plintor/StringStream.h"
#include "Plintor/ThreadFunctions.h"
#include "PreviewAccess.h"
#include "PrintDialog.h"
#include "PrintDialogUI.h"
#include "PrintEstimatesDialog.h"
#include "PrinterSelectDialog.h"
#include "Scenia/DesignObjectLookup.h"
#include "Scenia/ImageFactory.h"

namespace Kavro {

namespace {

// The bed loads asked for per preview: an older load that ends later changes nothing.
LatestRequests& BedLoads() {
    // Never destroyed: a job may still end while the program exits.
    static LatestRequests* const loads = new LatestRequests;
    return *loads;
}

// Every secondary dialog pops up beside the print dialog and fully on its screen.
void ShowBeside(QWidget* dialog, QWidget* origin) {
    PopupInfo from(origin);
    from.place_beside_origin = true;
    from.keep_on_screen = true;
    from.touch_optimized = WidgetOptions::IsTouchOptimized();
    QTTools::ShowDialog(dialog, from, PopupInfo());
}

// The selected models without the print previews and toolpaths (the whole scene when none).
Buffer<Model> FramedModels(DesignObjectLookup& lookup) {
    const Buffer<UUID> selected = lookup.selected();
    return selected.empty() ? Buffer<Model>()
                            : PrintDialog::excludePrintModels(lookup.getModelsByID(selected));
}

// Fits or centres the preview on the framed models, all under the write lock; false when the
// target is no preview.
bool FrameSelection(QTModelManager* manager, const Model& model,
                    void (BeadlinePreview::*frame)(const Buffer<Model>&, DesignObjectLookup*)) {
    if (!manager || !PreviewAccess::IsPreview(model)) {
        return false;
    }
    DesignObjectLookup& lookup = manager->lookup();
    WLock lock = lookup.writeLock();
    BeadlinePreview preview(model);
    (preview.*frame)(FramedModels(lookup), &lookup);
    return true;
}

}  // namespace

Buffer<Model> PrintDialog::excludePrintModels(const Buffer<Model>& models) {
    Buffer<Model> kept;
    for (const Model& model : models) {
        if (model.valid() && model.typeName() != BeadlinePreview::TypeName() &&
            model.typeName() != PrintToolpath::TypeName()) {
            kept.push_back(model);
        }
    }
    return kept;
}

void PrintDialog::onZoomClickedSlot() {
    if (FrameSelection(model_manager, getModel(), &BeadlinePreview::zoomTo)) {
        updateValues();
    }
}

void PrintDialog::onOffsetClickedSlot() {
    if (FrameSelection(model_manager, getModel(), &BeadlinePreview::offsetToSceneCenter)) {
        updateValues();
    }
}

void PrintDialog::onEffectiveScaleEditedSlot() {
    const Model model = getModel();
    if (!model_manager || !PreviewAccess::IsPreview(model)) {
        return;
    }
    const double scale = ui->effective_scale_edit->getUnitValue(true);
    WLock lock = model_manager->lookup().writeLock();
    BeadlinePreview preview(model);
    // Only a finite scale above 0 is taken; anything else shows the current scale again.
    if (std::isfinite(scale) && scale > 0.0) {
        preview.setEffectiveScale(scale);
    } else {
        ui->effective_scale_edit->setUnitValue(preview.effectiveScale());
    }
}

void PrintDialog::onShowEstimatesBreakdownSlot() {
    if (!estimates_dialog) {
        estimates_dialog = new PrintEstimatesDialog(this);
    }
    Buffer<PrintToolpath::FeatureStat> stats;
    double time = std::numeric_limits<double>::quiet_NaN();
    double filament = time;
    const Model model = getModel();
    if (model_manager && result_for_printer && PreviewAccess::IsPreview(model)) {
        WLock lock = model_manager->lookup().writeLock();
        const Model toolpath_model = BeadlinePreview(model).toolpathModel();
        if (toolpath_model.valid()) {
            const PrintToolpath toolpath(toolpath_model);
            stats = toolpath.featureStats();
            time = toolpath.estimatedPrintTimeSeconds();
            filament = toolpath.estimatedFilamentUsedMillimeters();
        }
    }
    estimates_dialog->setData(stats, time, filament, engine_settings.printer.material_diameter);
    ShowBeside(estimates_dialog, this);
}

void PrintDialog::onShowInfillPatternHelpSlot() {
    if (!infill_help_dialog) {
        infill_help_dialog = new InfillPatternHelpDialog(this);
    }
    ShowBeside(infill_help_dialog, this);
}

void PrintDialog::onSelectPrinterClickedSlot() {
    if (!printer_select_dialog) {
        printer_select_dialog = new PrinterSelectDialog(this);
        connect(printer_select_dialog, &PrinterSelectDialog::acceptedSignal, this,
                &PrintDialog::onPrinterChosen);
        connect(printer_select_dialog, &PrinterSelectDialog::profileDeletedSignal, this,
                &PrintDialog::onPrinterDeleted);
    }
    printer_select_dialog->setCurrentProfile(workingPrinter());
    ShowBeside(printer_select_dialog, this);
}

PrinterProfile PrintDialog::workingPrinter() const {
    PrinterProfile printer = engine_settings.printer;
    if (!current_printer_file.empty()) {
        printer.setDefaultINIFile(current_printer_file);
    }
    return printer;
}

void PrintDialog::onPrinterChosen() {
    if (!printer_select_dialog) {
        return;
    }
    PrinterProfile profile = printer_select_dialog->selectedProfile();
    if (!profile.title.empty()) {
        if (PrintProfileCatalog::SavePrinter(profile)) {
            // Remembered only once it is on disk.
            if (PrintSettings::recent_printer_profile.value() != profile.title) {
                PrintSettings::recent_printer_profile.set(profile.title);
            }
        } else {
            ui->status_bar->setMessage(TR("Could not save the selected printer profile to disk."));
            showProgressBar(true);
        }
    }
    const PrinterProfile previous = engine_settings.printer;
    engine_settings.printer = profile;
    // The file saved (or read) is the printer's: two files may hold one title.
    setCurrentPrinter(CatalogAccess::FindPrinterIdOf(profile));
    rebuildPrinterProfileCombo();
    rebuildPrintProfileCombo();
    rebuildFilamentPresetCombo();
    pushSettingsToWidgets();
    commitSettingsToTargetSlot();
    forgetResultIfOtherPrinter(previous);
}

void PrintDialog::setCurrentPrinter(u32 id) {
    current_printer_id = id;
    const PrinterIndexEntry* entry = PrintProfileCatalog::FindPrinter(id);
    current_printer_file = entry && entry->userProfile ? entry->profileFile : File();
}

void PrintDialog::followPrinterIndex() {
    if (current_printer_file.empty()) {
        rebuildPrinterProfileCombo();
        return;
    }
    if (const u32 found = CatalogAccess::FindPrinterIdByFile(current_printer_file);
        found != PrinterIndexEntry::kNoID) {
        current_printer_id = found;
        rebuildPrinterProfileCombo();
        return;
    }
    // The working printer's profile is gone: nothing may slice on it. The window takes the
    // printer a new print starts with (the one used last when it still loads, else the default).
    const String gone = engine_settings.printer.title;
    PrinterProfile recent;
    if (PrintSettings::recent_printer_profile.value() == gone &&
        !CatalogAccess::LoadPrinter(gone, recent)) {
        PrintSettings::recent_printer_profile.set(String());
    }
    const PrinterProfile previous = engine_settings.printer;
    engine_settings.printer = DefaultPrintSettings().printer;
    setCurrentPrinter(CatalogAccess::FindPrinterIdByTitle(engine_settings.printer.title));
    rebuildPrinterProfileCombo();
    rebuildPrintProfileCombo();
    rebuildFilamentPresetCombo();
    pushSettingsToWidgets();
    commitSettingsToTargetSlot();
    forgetResultIfOtherPrinter(previous);
}

void PrintDialog::onPrinterDeleted() {
    followPrinterIndex();
    // What OK takes: the window's printer, never the deleted profile the editor still shows.
    if (printer_select_dialog) {
        printer_select_dialog->setCurrentProfile(workingPrinter());
    }
}

void PrintDialog::forgetResultIfOtherPrinter(const PrinterProfile& previous) {
    // Compared as committed, in the form the preview keeps and a slice reads.
    PrintSettings before;
    PrintSettings now;
    before.printer = previous;
    now.printer = engine_settings.printer;
    if (!(before.toJSONNode() == now.toJSONNode())) {
        forgetResultOfOtherPrinter();
    }
}

void PrintDialog::forgetResultOfOtherPrinter() {
    // The file stays where it is; it is simply not offered.
    setResultForPrinter(false);
    ++printer_choices;
    ui->save_button->setEnabled(false);
    refreshEstimatesDisplay();
}

void PrintDialog::setResultForPrinter(bool for_printer) {
    result_for_printer = for_printer;
    const std::string file(output_file.path().c_str());
    if (for_printer) {
        ResultsOfOtherPrinters().erase(file);
    } else {
        ResultsOfOtherPrinters().insert(file);
    }
}

std::unordered_set<std::string>& PrintDialog::ResultsOfOtherPrinters() {
    static std::unordered_set<std::string> files;
    return files;
}

void PrintDialog::onCalibrateClickedSlot() {
    if (!model_manager) {
        ui->status_bar->setMessage(TR("No model manager available."));
        showProgressBar(true);
        return;
    }
    if (!calibration_dialog) {
        calibration_dialog = new CalibrationConfigDialog(this);
        connect(calibration_dialog, &CalibrationConfigDialog::generateRequestedSignal, this,
                &PrintDialog::onCalibrationRequested);
        connect(calibration_dialog, &CalibrationConfigDialog::applyResultRequestedSignal, this,
                &PrintDialog::onCalibrationResultRequested);
    }
    calibration_dialog->setBackend(SlicerBackendFactory::defaultBackend());
    ShowBeside(calibration_dialog, this);
}

void PrintDialog::onCalibrationRequested(const CalibrationParams& params) {
    const Model model = getModel();
    if (!model_manager || !PreviewAccess::IsPreview(model)) {
        ui->status_bar->setMessage(TR("Target is not a BeadlinePreview."));
        showProgressBar(true);
        return;
    }
    if (job_running) {
        return;
    }
    // One job at a time on the one output file.
    setJobRunning(true);
    ui->status_bar->setMessage(TR("Generating calibration..."));
    ui->status_bar->setToIndeterminateState(true);
    showProgressBar(true);
    DesignObjectLookup* lookup = &model_manager->lookup();
    const LogPtr printer_log = lookup->getLog("Printer");
    ui->status_bar->attachToLog(printer_log);
    LogPtr log;
    std::shared_ptr<JobLog> own;
    std::tie(log, own) = JobLog::Over(printer_log);
    running_job = own;

    // Everything the job needs is taken here, on the interface thread; the job touches the
    // dialog only through the guarded completion.
    QPointer<PrintDialog> self(this);
    QPointer<QTModelManager> manager(model_manager);
    const File file = output_file;
    CalibrationParams request = params;
    const bool queued = ThreadFunctions::RequestConcurrentExecution(
        "3D Print Calibration", [self, manager, lookup, model, file, log, own, request]() mutable {
            bool ok = false;
            String failure;
            try {
                // Stopped before it began (its preview left the scene): nothing is touched.
                if (!log.isCancelled()) {
                    {
                        // Wrapping a preview that lost a child completes it: a change.
                        WLock lock = lookup->writeLock();
                        PreviewAccess::Complete(model);
                    }
                    ok = BeadlinePreview(model).generateCalibration(request, file, lookup, log);
                    if (!ok) {
                        failure = own->refusal();
                    }
                }
            } catch (const Exception& error) {
                QTErrorDialog::CreateErrorDialog(error, LogPtr());
                failure = error.message().text();
            } catch (const std::exception& error) {
                failure = error.what();
            } catch (...) {
                failure = "Unknown Error";
            }
            // As for Generate: the completion goes through the model manager, which outlives its
            // dialogs, and the dialog is tested there, on its own thread.
            QTModelManager* owner = manager.data();
            if (!owner) {
                return;
            }
            QTTools::PostToThread(owner, [self, ok, failure] {
                if (self) {
                    self->onCalibrationFinished(ok, failure);
                }
            });
        });
    if (!queued) {
        onCalibrationFinished(false, String());
    }
}

void PrintDialog::onCalibrationFinished(bool ok, const String& failure) {
    ui->status_bar->detachFromLog();
    ui->status_bar->setToIndeterminateState(false);
    setJobRunning(false);
    last_generation_succeeded = ok && output_file.exists();
    if (ok) {
        setResultForPrinter(job_printer_choices == printer_choices);
        ui->status_bar->setMessage(TR("Calibration generated. Click Save to export."));
        refreshEstimatesDisplay();
        ui->save_button->setEnabled(last_generation_succeeded && result_for_printer);
        ui->status_bar->setPercent(1.0);
        scheduleProgressBarHide();
    } else {
        ui->status_bar->setMessage(failure.empty() ? TR("Calibration failed. See log for details.")
                                                   : TranslatedString::DirectString(failure));
        ui->status_bar->setPercent(1.0);
        showProgressBar(true);
    }
    updateValues();
}

void PrintDialog::setCalibrationGenerateEnabled(bool enabled) {
    if (calibration_dialog) {
        Button* button = calibration_dialog->form()->generate_button;
        button->setEnabled(enabled && calibration_dialog->form()->generate_mode_combo->count() > 0);
    }
}

void PrintDialog::onCalibrationResultRequested(const CalibrationResult& result) {
    const String value = StringStream<double>::toString(result.value);
    if (CalibrationResults::Apply(result, engine_settings.printer, engine_settings.print)) {
        // The print temperature the dialog commits comes from the first filament: it takes the
        // measured temperature too, or the commit would undo it.
        if (result.mode == CalibrationMode::e_temperature_tower &&
            !engine_settings.filaments.empty()) {
            engine_settings.filaments[0].print_temperature = result.value;
        }
        pushSettingsToWidgets();
        commitSettingsToTargetSlot();
        TranslatedString message(Translator::DefaultFastID("calibration result applied"),
                                 "Saved [field] = [v] to the active profile.");
        message.replace("[field]", CalibrationResults::WritebackFieldName(result.mode).text());
        message.replace("[v]", value);
        ui->status_bar->setMessage(message);
        showProgressBar(true);
        scheduleProgressBarHide();
    } else {
        TranslatedString message(
            Translator::DefaultFastID("calibration result no target"),
            "Recorded value [v] but the active backend has no profile field for this mode yet.");
        message.replace("[v]", value);
        ui->status_bar->setMessage(message);
        showProgressBar(true);
    }
}

void PrintDialog::loadBedAssets() {
    const Model model = getModel();
    if (!model_manager || !PreviewAccess::IsPreview(model)) {
        return;
    }
    const String bed = engine_settings.printer.bed_model_path;
    const String texture = engine_settings.printer.bed_texture_path;
    const UUID target = model.id();
    const u64 load = BedLoads().next(target);
    if (bed.empty() && texture.empty()) {
        // Nothing to read: clearing the bed is quick.
        WLock lock = model_manager->lookup().writeLock();
        BeadlinePreview(model).setBedModel(File());
        return;
    }
    // The job reads nothing of the dialog: the manager (guarded), the target and both paths
    // are copied.
    QPointer<QTModelManager> manager(model_manager);
    ThreadFunctions::RequestConcurrentExecution("Load Bed", [manager, target, load, bed, texture] {
        try {
            QTModelManager* owner = manager.data();
            if (!owner) {
                return;
            }
            DesignObjectLookup& lookup = owner->lookup();
            {
                WLock lock = lookup.writeLock();
                const Model preview = lookup.model(target);
                if (!PreviewAccess::IsPreview(preview) || !BedLoads().isLatest(target, load)) {
                    return;
                }
                BeadlinePreview(preview).setBedModel(File(bed));
            }
            if (texture.empty()) {
                return;
            }
            ImageFactory::DefaultFactory().addImageFile(texture, File(texture), false);
            WLock lock = lookup.writeLock();
            const Model preview = lookup.model(target);
            if (PreviewAccess::IsPreview(preview) && BedLoads().isLatest(target, load)) {
                BeadlinePreview(preview).setBedTexture(texture);
            }
        } catch (...) {
            // A bed file that cannot be read leaves no bed; the print dialog goes on.
        }
    });
}

}  // namespace Kavro
