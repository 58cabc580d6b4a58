/*
 * Builds the printer dialog's widget tree on a host widget: a row of two search fields, the button
 * gallery, a group holding a scrollable pair of settings grids, a save and delete row, and a
 * cancel and OK row. Every member is created through `MakeFormObject` under its own name, which
 * lets `connectSlotsByName` find slots by object name. `setupUi` must run before any member is
 * used; it ends by calling `retranslateUi`, which sets all visible texts and can be called again
 * to refresh them.
 */
#include "PrinterSelectDialogUI.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QMetaObject>
#include <QVBoxLayout>

#include "FormObjects.h"
#include "Panelkit/Button.h"
#include "Panelkit/ButtonGallery.h"
#include "Panelkit/QCustomLabel.h"
#include "Panelkit/QCustomLineEdit.h"
#include "Panelkit/QCustomScrollArea.h"
#include "Panelkit/Toggle.h"

namespace Kavro {

namespace {

// Translates within the "PrinterSelectDialogUI" context, so the dialog's strings share one
// translation context.
QString Tr(const char* text) {
    return QCoreApplication::translate("PrinterSelectDialogUI", text);
}

}  // namespace

// Stringizes the member's name into its object name, for example `title_edit` is named
// "title_edit".
#define KV_MAKE(member, Type, parent) member = MakeFormObject<Type>(parent, #member)
// Layouts are created without a parent widget; each is attached later by `addLayout` or
// `setLayout`-style calls on its container.
#define KV_LAYOUT(member, Type) \
    member = MakeFormObject<Type>(static_cast<QWidget*>(nullptr), #member)

void PrinterSelectDialogUI::setupUi(QWidget* host) {
    // A name set earlier by the caller is kept.
    if (host->objectName().isEmpty()) {
        host->setObjectName(QStringLiteral("PrinterSelectDialogUI"));
    }
    // Starting size only; `PrinterSelectDialog::sizeHint` supplies the size the dialog asks for.
    host->resize(487, 533);
    KV_MAKE(main_layout, QVBoxLayout, host);

    KV_LAYOUT(search_row, QHBoxLayout);
    KV_MAKE(name_search, QLineEdit, host);
    search_row->addWidget(name_search, 1);
    KV_MAKE(vendor_search, QLineEdit, host);
    search_row->addWidget(vendor_search, 1);
    main_layout->addLayout(search_row);

    // The gallery gets stretch 1 and a 180-pixel minimum, so it keeps room beside the settings
    // group, which also has stretch 1.
    KV_MAKE(gallery, ButtonGallery, host);
    gallery->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    gallery->setMinimumHeight(180);
    main_layout->addWidget(gallery, 1);

    KV_MAKE(options_group, QGroupBox, host);
    options_group->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    KV_MAKE(options_grid, QGridLayout, options_group);
    options_grid->setContentsMargins(0, 0, 0, 0);
    KV_MAKE(scroll_area, QCustomScrollArea, options_group);
    scroll_area->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    scroll_area->setWidgetResizable(true);
    scroll_area->setMatchViewportWidth(true);
    // Created without a parent; `setWidget` below hands it to the scroll area.
    KV_MAKE(scrollAreaWidgetContents, QWidget, static_cast<QWidget*>(nullptr));
    scrollAreaWidgetContents->setGeometry(QRect(0, 0, 461, 179));
    KV_MAKE(settings_layout, QHBoxLayout, scrollAreaWidgetContents);

    // Left grid: labels in column 0 and fields in column 1, rows 0 to 4 for title, vendor, width,
    // depth and height.
    KV_LAYOUT(gridLayout, QGridLayout);
    KV_MAKE(vendor_label, QCustomLabel, scrollAreaWidgetContents);
    gridLayout->addWidget(vendor_label, 1, 0);
    KV_MAKE(height_label, QCustomLabel, scrollAreaWidgetContents);
    gridLayout->addWidget(height_label, 4, 0);
    KV_MAKE(title_edit, QCustomLineEdit, scrollAreaWidgetContents);
    gridLayout->addWidget(title_edit, 0, 1);
    KV_MAKE(title_label, QCustomLabel, scrollAreaWidgetContents);
    gridLayout->addWidget(title_label, 0, 0);
    KV_MAKE(width_edit, QCustomLineEdit, scrollAreaWidgetContents);
    gridLayout->addWidget(width_edit, 2, 1);
    KV_MAKE(depth_label, QCustomLabel, scrollAreaWidgetContents);
    gridLayout->addWidget(depth_label, 3, 0);
    KV_MAKE(height_edit, QCustomLineEdit, scrollAreaWidgetContents);
    gridLayout->addWidget(height_edit, 4, 1);
    KV_MAKE(depth_edit, QCustomLineEdit, scrollAreaWidgetContents);
    gridLayout->addWidget(depth_edit, 3, 1);
    KV_MAKE(width_label, QCustomLabel, scrollAreaWidgetContents);
    gridLayout->addWidget(width_label, 2, 0);
    KV_MAKE(vendor_edit, QCustomLineEdit, scrollAreaWidgetContents);
    gridLayout->addWidget(vendor_edit, 1, 1);
    settings_layout->addLayout(gridLayout);

    // Right grid: the nozzle and filament fields span columns 1 and 2, and each capability row
    // places its toggle in column 1 and its value field in column 2. A right margin of 10 leaves
    // space before the scroll bar.
    KV_LAYOUT(gridLayout_2, QGridLayout);
    gridLayout_2->setContentsMargins(-1, -1, 10, -1);
    KV_MAKE(material_label, QCustomLabel, scrollAreaWidgetContents);
    gridLayout_2->addWidget(material_label, 1, 0);
    KV_MAKE(material_edit, QCustomLineEdit, scrollAreaWidgetContents);
    gridLayout_2->addWidget(material_edit, 1, 1, 1, 2);
    KV_MAKE(print_temp_label, QCustomLabel, scrollAreaWidgetContents);
    gridLayout_2->addWidget(print_temp_label, 2, 0);
    KV_MAKE(fan_toggle, Toggle, scrollAreaWidgetContents);
    gridLayout_2->addWidget(fan_toggle, 4, 1);
    KV_MAKE(nozzle_label, QCustomLabel, scrollAreaWidgetContents);
    gridLayout_2->addWidget(nozzle_label, 0, 0);
    KV_MAKE(bed_temp_toggle, Toggle, scrollAreaWidgetContents);
    gridLayout_2->addWidget(bed_temp_toggle, 3, 1);
    KV_MAKE(fan_label, QCustomLabel, scrollAreaWidgetContents);
    gridLayout_2->addWidget(fan_label, 4, 0);
    KV_MAKE(bed_temp_label, QCustomLabel, scrollAreaWidgetContents);
    gridLayout_2->addWidget(bed_temp_label, 3, 0);
    KV_MAKE(fan_edit, QCustomLineEdit, scrollAreaWidgetContents);
    gridLayout_2->addWidget(fan_edit, 4, 2);
    KV_MAKE(bed_temp_edit, QCustomLineEdit, scrollAreaWidgetContents);
    gridLayout_2->addWidget(bed_temp_edit, 3, 2);
    KV_MAKE(print_temp_edit, QCustomLineEdit, scrollAreaWidgetContents);
    gridLayout_2->addWidget(print_temp_edit, 2, 2);
    KV_MAKE(nozzle_edit, QCustomLineEdit, scrollAreaWidgetContents);
    gridLayout_2->addWidget(nozzle_edit, 0, 1, 1, 2);
    KV_MAKE(print_temp_toggle, Toggle, scrollAreaWidgetContents);
    gridLayout_2->addWidget(print_temp_toggle, 2, 1);
    settings_layout->addLayout(gridLayout_2);

    scroll_area->setWidget(scrollAreaWidgetContents);
    options_grid->addWidget(scroll_area, 0, 0, 1, 3);
    main_layout->addWidget(options_group, 1);

    KV_LAYOUT(actions_row, QHBoxLayout);
    KV_MAKE(save_button, Button, host);
    // The save and delete buttons get button state 2, and the cancel and OK buttons get state 1.
    save_button->setButtonState(2);
    actions_row->addWidget(save_button);
    KV_MAKE(delete_button, Button, host);
    delete_button->setButtonState(2);
    actions_row->addWidget(delete_button);
    main_layout->addLayout(actions_row);

    KV_LAYOUT(ok_row, QHBoxLayout);
    KV_MAKE(cancel_button, Button, host);
    cancel_button->setButtonState(1);
    ok_row->addWidget(cancel_button);
    KV_MAKE(ok_button, Button, host);
    ok_button->setButtonState(1);
    ok_row->addWidget(ok_button);
    main_layout->addLayout(ok_row);

    retranslateUi(host);
    // Runs after all members exist, so slots named after any of them can be connected.
    QMetaObject::connectSlotsByName(host);
}

#undef KV_LAYOUT
#undef KV_MAKE

// Sets every visible text from the translation context; calling it again after a language change
// refreshes labels, placeholders and button texts.
void PrinterSelectDialogUI::retranslateUi(QWidget* host) {
    host->setWindowTitle(Tr("Select Printer"));
    name_search->setPlaceholderText(Tr("Search printer..."));
    vendor_search->setPlaceholderText(Tr("Search manufacturer..."));
    options_group->setTitle(Tr("Printer Settings"));
    title_label->setText(Tr("Title"));
    vendor_label->setText(Tr("Vendor"));
    width_label->setText(Tr("Build Plate Width"));
    depth_label->setText(Tr("Build Plate Depth"));
    height_label->setText(Tr("Build Plate Height"));
    nozzle_label->setText(Tr("Nozzle Size"));
    material_label->setText(Tr("Filament Diameter"));
    print_temp_label->setText(Tr("Print Temperature"));
    bed_temp_label->setText(Tr("Bed Temperature"));
    fan_label->setText(Tr("Cooling Fan Speed"));
    save_button->setText(Tr("Save Profile"));
    delete_button->setText(Tr("Delete Profile"));
    cancel_button->setText(Tr("Cancel"));
    ok_button->setText(Tr("OK"));
}

}  // namespace Kavro
