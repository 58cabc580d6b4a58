#pragma once

#include <QPointer>
#include <QTimer>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "Beadline/CalibrationParams.h"
#include "Beadline/CalibrationResult.h"
#include "Beadline/FilamentPreset.h"
#include "Beadline/PrintPreset.h"
#include "Beadline/PrintProfile.h"
#include "Beadline/PrintSettings.h"
#include "BeadlineInterface/BeadlineInterfaceExport.h"
#include "Kavro/Editor.h"
#include "Plintor/ApplicationOption.h"
#include "Plintor/Buffer.h"
#include "Plintor/File.h"
#include "Scenia/Model.h"

namespace Kavro {

class CalibrationConfigDialog;
class FileChooserDialog;
class InfillPatternHelpDialog;
class JobLog;
class PrintDialogUI;
class PrintEstimatesDialog;
struct PrinterIndexEntry;
class PrinterSelectDialog;
class QTModelManager;

// The properties page of a print preview model: printer, print profile and filaments, the
// slicing settings on six tabs, generate, save, estimates and calibration.
class BEADLINEINTERFACE_EXPORT PrintDialog : public Editor {
    Q_OBJECT
public:
    PrintDialog(QTModelManager* model_manager, QWidget* parent = nullptr);
    ~PrintDialog() override;

    bool eventFilter(QObject* watched, QEvent* event) override;
    QSize sizeHint() const override;
    void updateValues() override;
    TranslatedString customDialogTitle() const override;
    StringView customDialogIcon() const override;
    void setTarget(const DynamicPointer<QTDesignObject>& target) override;
    EditorShowMode showMode() const override;

    // The index of the settings tab the user chose last ("Last Print Dialog Tab").
    static ApplicationOption<unsigned int>& LastPrintDialogTab();

    // For tests and the module: the form, the working settings and the output file.
    PrintDialogUI* form() const { return ui; }
    const PrintSettings& engineSettings() const { return engine_settings; }
    const File& outputFile() const { return output_file; }
    FileChooserDialog* fileChooser() const { return file_chooser; }
    u32 currentPrinterID() const { return current_printer_id; }
    bool isJobRunning() const { return job_running; }
    // The secondary dialogs, once made.
    CalibrationConfigDialog* calibrationDialog() const { return calibration_dialog; }
    PrinterSelectDialog* printerSelectDialog() const { return printer_select_dialog; }
    PrintEstimatesDialog* estimatesDialog() const { return estimates_dialog; }
    InfillPatternHelpDialog* infillHelpDialog() const { return infill_help_dialog; }

    // A printer's text in the printer combo: vendor, a dash and title (the title alone without
    // a vendor).
    static String PrinterComboText(const PrinterIndexEntry& entry);

    // The valid models of the list that are neither print previews nor toolpaths, in order.
    static Buffer<Model> excludePrintModels(const Buffer<Model>& models);

private slots:
    void onGenerateClickedSlot();
    void onSaveClickedSlot();
    void onSelectPrinterClickedSlot();
    void onPrinterProfileComboSlot();
    void onPrintProfileComboSlot();
    void onSavePrintProfileClickedSlot();
    void onDeletePrintProfileClickedSlot();
    void onFilamentIndexChangedSlot();
    void onFilamentPresetComboSlot();
    void commitFilamentSettingsSlot();
    void onZoomClickedSlot();
    void onOffsetClickedSlot();
    void onEffectiveScaleEditedSlot();
    void onShowInfillPatternHelpSlot();
    void onShowEstimatesBreakdownSlot();
    void onCalibrateClickedSlot();
    void onEditProfileClickedSlot();

private:
    // Settings binding.
    void commitSettingsToTargetSlot();
    void pushSettingsToWidgets();
    void pushFilamentWidgetsFromSettings();
    void applyValueBounds();
    void applyBackendCapabilities();
    void createFileChooser();
    // Profiles and presets.
    void rebuildPrinterProfileCombo();
    void rebuildPrintProfileCombo();
    void rebuildFilamentPresetCombo();
    void rebuildFilamentSelectorCombo();
    // Generate, save and estimates.
    void refreshEstimatesDisplay();
    void scheduleProgressBarHide();
    void showProgressBar(bool show);
    void onFileChosen();
    // A background job ("3D Print", calibration) holds Generate, Calibrate and Save disabled
    // from its start to its completion.
    void setJobRunning(bool running);
    // The generate job's end, on the user-interface thread while the dialog exists.
    void finishGenerate(bool succeeded, const String& failure, const Model& target);
    // Status line: a translated message, shown (and kept), or shown for a while.
    void showStatus(const TranslatedString& message);
    void showStatusForAWhile(const TranslatedString& message);
    // Bed and view.
    void loadBedAssets();
    // Profiles and presets: the fills behind the asynchronous rebuilds.
    void fillPrintProfileCombo();
    void fillFilamentPresetCombo();
    // Asks the catalog (through `load`) for the current printer's presets of one kind; an answer
    // that belongs to the latest rebuild (`counter`) becomes `list`, runs `extra` on the dialog
    // and then `fill`.
    template <class Preset, class Load, class Extra>
    void rebuildPresets(u64 PrintDialog::*counter, Buffer<Preset> PrintDialog::*list,
                        void (PrintDialog::*fill)(), Load load, Extra extra);
    // Calibration prints and results, and the printer gallery's choice.
    void onCalibrationRequested(const CalibrationParams& params);
    void onCalibrationFinished(bool ok, const String& failure);
    void setCalibrationGenerateEnabled(bool enabled);
    void onCalibrationResultRequested(const CalibrationResult& result);
    void onPrinterChosen();
    // The working printer is the printer of that catalog id; `current_printer_file` follows.
    void setCurrentPrinter(u32 id);
    // The printer index was built again: the working printer's id follows the file it was read
    // from; when that file is gone, the window takes the default printer.
    void followPrinterIndex();
    // A printer was deleted in the gallery: its editor shows the window's printer again.
    void onPrinterDeleted();
    // The working printer with the saved file it was read from as its INI file, as the gallery
    // is given it.
    PrinterProfile workingPrinter() const;
    // After a printer choice: when the printer now chosen is not `previous`, the last result is
    // not for it.
    void forgetResultIfOtherPrinter(const PrinterProfile& previous);
    // Another printer was chosen: the last result is not for it.
    void forgetResultOfOtherPrinter();
    // Records whether output_file was made for the printer now chosen.
    void setResultForPrinter(bool for_printer);
    // The G-code files made for a printer other than the one chosen since: kept while the
    // program runs, so the window opened again does not offer them either. UI thread only.
    static std::unordered_set<std::string>& ResultsOfOtherPrinters();
    // The target left the scene (undone, deleted): the running job stops and the window that
    // shows this page closes.
    void closeIfTargetLeft();
    // Tooltips, field states and widget mode.
    void setupTooltips();
    void updateDependentFieldStates();
    void updateForWidgetMode();
    void restoreSettingsTabsToLayout();
    void updateZoomButtonLabel();
    void updateOffsetButtonLabel();

    // Construction steps.
    void setupFields();
    void setupButtons();
    void connectFields();
    // The extruder whose filament the filament rows show; none without filaments.
    std::optional<u32> chosenFilament() const;

    PrintDialogUI* ui;
    QTModelManager* model_manager;
    PrintSettings engine_settings;
    Buffer<PrintProfile> print_profiles;
    Buffer<PrintPreset> print_presets;
    Buffer<FilamentPreset> filament_presets;
    u32 current_printer_id = 0xFFFFFFFFu;
    // The saved printer file the working printer was read from; empty for any other printer.
    File current_printer_file;
    InfillPatternHelpDialog* infill_help_dialog = nullptr;
    PrinterSelectDialog* printer_select_dialog = nullptr;
    PrintEstimatesDialog* estimates_dialog = nullptr;
    CalibrationConfigDialog* calibration_dialog = nullptr;
    FileChooserDialog* file_chooser = nullptr;
    File output_file;
    bool tabs_popped_out = false;
    bool job_running = false;
    // The running job's own log, through which it is stopped.
    std::shared_ptr<JobLog> running_job;
    // Whether output_file holds the last generation's result (a failed one leaves older bytes).
    bool last_generation_succeeded = false;
    // False once another printer is chosen after a generation: the G-code and the estimates are
    // then the previous printer's, and neither Save nor the estimates offer them until the next
    // generation.
    bool result_for_printer = true;
    // Printers chosen so far, and how many when the running job started.
    u32 printer_choices = 0;
    u32 job_printer_choices = 0;
    // Each asynchronous preset rebuild takes a number; only the latest one fills its combo.
    u64 print_preset_rebuild = 0;
    u64 filament_preset_rebuild = 0;
    QTimer* progress_hide_timer = nullptr;
};

}  // namespace Kavro
