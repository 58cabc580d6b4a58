/*
 * Holds the calibration form's widget pointers for setupUi to fill. Forward declarations keep the
 * Qt and Panelkit headers out of files that include this one.
 */
#pragma once

#include "BeadlineInterface/BeadlineInterfaceExport.h"

class QFormLayout;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace Kavro {

class Button;
class QCustomComboBox;
class QCustomLabel;
class QCustomLineEdit;
class QCustomTabWidget;

// The form of the calibration dialog: a "Generate" tab (mode, range, units) and an
// "Apply Result" tab (mode, measured value, where it is saved).
class BEADLINEINTERFACE_EXPORT CalibrationConfigDialogUI {
public:
    // Every pointer below stays null until setupUi runs, and retranslateUi dereferences them, so
    // setupUi must come first.
    void setupUi(QWidget* host);
    void retranslateUi(QWidget* host);

    // These pointers do not own their widgets. The widgets belong to the host through Qt
    // parenting, and the struct has only its implicit destructor.
    QVBoxLayout* main_layout = nullptr;
    QCustomTabWidget* tabs = nullptr;
    QWidget* generate_tab = nullptr;
    QVBoxLayout* generate_layout = nullptr;
    QCustomComboBox* generate_mode_combo = nullptr;
    QLabel* generate_description = nullptr;
    QFormLayout* generate_form = nullptr;
    QCustomLabel* start_label = nullptr;
    QCustomLineEdit* start_edit = nullptr;
    QCustomLabel* end_label = nullptr;
    QCustomLineEdit* end_edit = nullptr;
    QCustomLabel* step_label = nullptr;
    QCustomLineEdit* step_edit = nullptr;
    QLabel* generate_units_hint = nullptr;
    Button* generate_button = nullptr;
    QWidget* apply_tab = nullptr;
    QVBoxLayout* apply_layout = nullptr;
    QLabel* apply_intro = nullptr;
    QCustomComboBox* apply_mode_combo = nullptr;
    QFormLayout* apply_form = nullptr;
    QLabel* measured_value_label = nullptr;
    QCustomLineEdit* measured_value_edit = nullptr;
    QLabel* apply_target_label = nullptr;
    Button* apply_button = nullptr;
};

}  // namespace Kavro
