/*
 * Declares the plain form object for the printer selection dialog: setupUi is given the host
 * widget to build the form on, and retranslateUi is given it again to refresh the form's texts.
 * The dialog reaches each control through the public pointers, and each pointer starts as null, so
 * none may be used before setupUi has run on a host.
 */
#pragma once

#include "BeadlineInterface/BeadlineInterfaceExport.h"

// Qt classes are only forward-declared because the header stores nothing but pointers to them and
// never needs their full definitions.
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLineEdit;
class QVBoxLayout;
class QWidget;

namespace Kavro {

// Project widget types are also only named here; their full headers are needed only where the form
// is built or used.
class Button;
class ButtonGallery;
class QCustomLabel;
class QCustomLineEdit;
class QCustomScrollArea;
class Toggle;

// The form of the printer gallery: two search fields, the gallery, the printer editor and the
// buttons. Members in creation order, named like their objects.
class BEADLINEINTERFACE_EXPORT PrinterSelectDialogUI {
public:
    void setupUi(QWidget* host);
    void retranslateUi(QWidget* host);

    QVBoxLayout* main_layout = nullptr;
    QHBoxLayout* search_row = nullptr;
    QLineEdit* name_search = nullptr;
    QLineEdit* vendor_search = nullptr;
    ButtonGallery* gallery = nullptr;
    QGroupBox* options_group = nullptr;
    QGridLayout* options_grid = nullptr;
    QCustomScrollArea* scroll_area = nullptr;
    QWidget* scrollAreaWidgetContents = nullptr;
    QHBoxLayout* settings_layout = nullptr;
    // Going by the creation order, this grid holds the printer's title, vendor and width, height
    // and depth fields, and gridLayout_2 holds the material, nozzle, temperature and fan fields
    // with their toggles.
    QGridLayout* gridLayout = nullptr;
    QCustomLabel* vendor_label = nullptr;
    QCustomLabel* height_label = nullptr;
    QCustomLineEdit* title_edit = nullptr;
    QCustomLabel* title_label = nullptr;
    QCustomLineEdit* width_edit = nullptr;
    QCustomLabel* depth_label = nullptr;
    QCustomLineEdit* height_edit = nullptr;
    QCustomLineEdit* depth_edit = nullptr;
    QCustomLabel* width_label = nullptr;
    QCustomLineEdit* vendor_edit = nullptr;
    QGridLayout* gridLayout_2 = nullptr;
    QCustomLabel* material_label = nullptr;
    QCustomLineEdit* material_edit = nullptr;
    QCustomLabel* print_temp_label = nullptr;
    Toggle* fan_toggle = nullptr;
    QCustomLabel* nozzle_label = nullptr;
    Toggle* bed_temp_toggle = nullptr;
    QCustomLabel* fan_label = nullptr;
    QCustomLabel* bed_temp_label = nullptr;
    QCustomLineEdit* fan_edit = nullptr;
    QCustomLineEdit* bed_temp_edit = nullptr;
    QCustomLineEdit* print_temp_edit = nullptr;
    QCustomLineEdit* nozzle_edit = nullptr;
    Toggle* print_temp_toggle = nullptr;
    // There are two button rows: this one holds save and delete, and ok_row holds cancel and ok.
    QHBoxLayout* actions_row = nullptr;
    Button* save_button = nullptr;
    Button* delete_button = nullptr;
    QHBoxLayout* ok_row = nullptr;
    Button* cancel_button = nullptr;
    Button* ok_button = nullptr;
};

}  // namespace Kavro
