#pragma once

#include <QWidget>
#include <optional>

#include "Beadline/CalibrationParams.h"
#include "Beadline/CalibrationResult.h"
#include "BeadlineInterface/BeadlineInterfaceExport.h"
#include "Plintor/TranslatedString.h"

namespace Kavro {

class CalibrationConfigDialogUI;
class QCustomComboBox;
class QCustomLineEdit;
class SlicerBackend;

// Prepares a calibration print (a mode the slicer backend offers with the start, end and step of
// its range, in the mode's unit) and records its measured result. It asks others to do both
// through its two signals.
class BEADLINEINTERFACE_EXPORT CalibrationConfigDialog : public QWidget {
    Q_OBJECT
public:
    // The range of a mode in the unit of its hint.
    struct Range {
        TranslatedString unit_hint;
        double start = 0.0;
        double end = 1.0;
        double step = 0.1;
        double minimum = 0.0;
        double maximum = 1000000.0;
    };
    // Bands a calibration print may have (the backends' limit).
    static constexpr u32 kMaxBands = 50;

    explicit CalibrationConfigDialog(QWidget* parent = nullptr);
    ~CalibrationConfigDialog() override;

    QSize sizeHint() const override;
    // Stores the backend (not owned; may be null) and rebuilds the mode lists.
    void setBackend(SlicerBackend* backend);
    SlicerBackend* backend() const { return m_backend; }
    CalibrationConfigDialogUI* form() const { return ui; }

    static Range RangeFor(CalibrationMode mode);
    // A combo's mode id read back: 0 (None) for text that is not a number below 12.
    static CalibrationMode ParseModeID(StringView id);
    // The number of bands of a range (start, start ± step, ... up to end, either way); 0 when
    // the range is not usable (not finite, step <= 0).
    static double BandCount(double start, double end, double step);

signals:
    void generateRequestedSignal(CalibrationParams params);
    void applyResultRequestedSignal(CalibrationResult result);

public slots:
    void onGenerateClickedSlot();
    void onApplyClickedSlot();
    void onGenerateModeChangedSlot();

private:
    void refreshModeList();
    void updateApplyTarget();
    static CalibrationMode ComboMode(const QCustomComboBox* combo);
    // The field's value when its text is an accepted number, else nothing.
    static std::optional<double> FieldValue(const QCustomLineEdit* edit);

    CalibrationConfigDialogUI* ui;
    SlicerBackend* m_backend = nullptr;
};

}  // namespace Kavro
