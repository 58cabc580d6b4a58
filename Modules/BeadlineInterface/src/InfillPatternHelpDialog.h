#pragma once

#include <QDialog>

#include "BeadlineInterface/BeadlineInterfaceExport.h"

namespace Kavro {

// A guide to the seven infill patterns: a drawn swatch and an explanation for each.
class BEADLINEINTERFACE_EXPORT InfillPatternHelpDialog : public QDialog {
    Q_OBJECT
public:
    explicit InfillPatternHelpDialog(QWidget* parent = nullptr);
    ~InfillPatternHelpDialog() override;
};

}  // namespace Kavro
