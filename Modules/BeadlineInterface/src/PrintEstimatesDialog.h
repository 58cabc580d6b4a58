#pragma once

#include <QDialog>
#include <QString>

#include "Beadline/PrintToolpath.h"
#include "BeadlineInterface/BeadlineInterfaceExport.h"
#include "Plintor/Buffer.h"

class QLabel;

namespace Kavro {

class QCustomTableWidget;

// The last slice's estimate broken down by toolpath feature: time, share of the time, filament
// length and mass per feature, and the totals below the table.
class BEADLINEINTERFACE_EXPORT PrintEstimatesDialog : public QDialog {
    Q_OBJECT
public:
    // Filament density used for masses, g/cm³.
    static constexpr double kFilamentDensity = 1.24;

    explicit PrintEstimatesDialog(QWidget* parent = nullptr);
    ~PrintEstimatesDialog() override;

    // Replaces the table and the summary.
    void setData(const Buffer<PrintToolpath::FeatureStat>& stats, double totalTimeSeconds,
                 double totalFilamentMillimetres, double filamentDiameterMetres);

    QCustomTableWidget* table() const { return m_table; }
    QLabel* summaryLabel() const { return m_summary; }

    // "1h 5m", "1m 1s", "59s", "<1s"; "—" for a time that is not a finite number from 0 on.
    static QString TimeText(double seconds);
    // "9.99 m" / "10.0 m"; "—" for NaN or negative values.
    static QString LengthText(double metres);
    static QString MassText(double grams);
    // The share of `time` in `reference` in percent: "12.5", "<0.1", "0.0", or "—".
    static QString ShareText(double time, double reference);

private:
    QCustomTableWidget* m_table;
    QLabel* m_summary;
};

}  // namespace Kavro
