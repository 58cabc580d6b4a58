/*
 * Writes numbers into the print dialog's line edits and reads them back. Each Show routine skips a
 * field that has the user's focus, so a refresh from settings never replaces text being typed. The
 * Read routines give the caller's fallback for unparsable text, and ReadNumberText also for NaN.
 */
#include "PrintDialogSetup.h"

#include <cmath>

namespace Kavro::PrintDialogSetup {

void ShowUnitValue(QCustomLineEdit* edit, double value) {
    if (!edit->hasUserFocus()) {
        edit->setUnitValue(value);
    }
}

void ShowNumber(QCustomLineEdit* edit, double value) {
    if (edit->hasUserFocus()) {
        return;
    }
    // Fields with a constant unit go through setUnitValue; others get plain number text.
    if (edit->hasConstantUnit()) {
        edit->setUnitValue(value);
    } else {
        edit->setValue(StringStream<double>::toString(value));
    }
}

void ShowWhole(QCustomLineEdit* edit, u32 value) {
    if (!edit->hasUserFocus()) {
        edit->setValue(StringStream<u32>::toString(value));
    }
}

u32 ReadWhole(const QCustomLineEdit* edit, u32 fallback) {
    u32 value = 0;
    return StringStream<u32>::fromString(edit->getValue(), value) ? value : fallback;
}

double ReadNumberText(const QCustomLineEdit* edit, double fallback) {
    double value = 0.0;
    if (!StringStream<double>::fromString(edit->getValue(), value) || std::isnan(value)) {
        return fallback;
    }
    return value;
}

}  // namespace Kavro::PrintDialogSetup
