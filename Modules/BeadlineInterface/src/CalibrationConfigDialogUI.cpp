/*
 * Builds the calibration dialog's widget tree in code on a given host widget. A margin-free tab
 * widget fills the host, with one tab for generating and one for applying a result. Each object is
 * created through KV_MAKE and so carries its member's name, which lets connectSlotsByName and
 * style sheets find it. setupUi creates and lays out everything and then calls retranslateUi for
 * the static texts. The combo contents, descriptions, hints and button captions are filled in by
 * the dialog class.
 */
#include "CalibrationConfigDialogUI.h"

#include <QCoreApplication>
#include <QFormLayout>
#include <QLabel>
#include <QMetaObject>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "FormObjects.h"
#include "Panelkit/Button.h"
#include "Panelkit/QCustomComboBox.h"
#include "Panelkit/QCustomLabel.h"
#include "Panelkit/QCustomLineEdit.h"
#include "Panelkit/QCustomTabWidget.h"

namespace Kavro {

namespace {

// The translation context is the form's class name, so translations must be filed under that
// context.
QString Tr(const char* text) {
    return QCoreApplication::translate("CalibrationConfigDialogUI", text);
}

}  // namespace

// The member name is stringized, so each object's name equals its member's name; for example,
// KV_MAKE(tabs, ...) names the widget "tabs".
#define KV_MAKE(member, Type, parent) member = MakeFormObject<Type>(parent, #member)

void CalibrationConfigDialogUI::setupUi(QWidget* host) {
    // A name the host already has is kept.
    if (host->objectName().isEmpty()) {
        host->setObjectName(QStringLiteral("CalibrationConfigDialogUI"));
    }
    // This is only the starting size; the dialog resizes itself to its sizeHint afterwards.
    host->resize(361, 244);
    KV_MAKE(main_layout, QVBoxLayout, host);
    main_layout->setContentsMargins(0, 0, 0, 0);
    main_layout->setSpacing(6);
    KV_MAKE(tabs, QCustomTabWidget, host);
    main_layout->addWidget(tabs);

    // The tab page starts without a parent. addTab reparents it to the tab widget, which then owns
    // it.
    KV_MAKE(generate_tab, QWidget, static_cast<QWidget*>(nullptr));
    KV_MAKE(generate_layout, QVBoxLayout, generate_tab);
    generate_layout->setContentsMargins(8, 8, 8, 8);
    generate_layout->setSpacing(6);
    KV_MAKE(generate_mode_combo, QCustomComboBox, generate_tab);
    generate_layout->addWidget(generate_mode_combo);
    KV_MAKE(generate_description, QLabel, generate_tab);
    generate_description->setWordWrap(true);
    generate_description->setStyleSheet(QStringLiteral("QLabel { color: gray; }"));
    generate_layout->addWidget(generate_description);
    // Built with plain new rather than KV_MAKE, so it is named by hand. addLayout later hands it
    // to the tab's layout.
    generate_form = new QFormLayout();
    generate_form->setObjectName(QStringLiteral("generate_form"));
    KV_MAKE(start_label, QCustomLabel, generate_tab);
    KV_MAKE(start_edit, QCustomLineEdit, generate_tab);
    generate_form->addRow(start_label, start_edit);
    KV_MAKE(end_label, QCustomLabel, generate_tab);
    KV_MAKE(end_edit, QCustomLineEdit, generate_tab);
    generate_form->addRow(end_label, end_edit);
    KV_MAKE(step_label, QCustomLabel, generate_tab);
    KV_MAKE(step_edit, QCustomLineEdit, generate_tab);
    generate_form->addRow(step_label, step_edit);
    generate_layout->addLayout(generate_form);
    KV_MAKE(generate_units_hint, QLabel, generate_tab);
    generate_units_hint->setStyleSheet(
        QStringLiteral("QLabel { color: gray; font-style: italic; }"));
    generate_layout->addWidget(generate_units_hint);
    // The expanding spacer pushes the button to the bottom of the tab.
    generate_layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    KV_MAKE(generate_button, Button, generate_tab);
    generate_layout->addWidget(generate_button);
    // The tab title stays empty here; retranslateUi sets it, finding the page by indexOf.
    tabs->addTab(generate_tab, QString());

    KV_MAKE(apply_tab, QWidget, static_cast<QWidget*>(nullptr));
    KV_MAKE(apply_layout, QVBoxLayout, apply_tab);
    apply_layout->setContentsMargins(8, 8, 8, 8);
    apply_layout->setSpacing(6);
    KV_MAKE(apply_intro, QLabel, apply_tab);
    apply_intro->setWordWrap(true);
    apply_layout->addWidget(apply_intro);
    KV_MAKE(apply_mode_combo, QCustomComboBox, apply_tab);
    apply_layout->addWidget(apply_mode_combo);
    apply_form = new QFormLayout();
    apply_form->setObjectName(QStringLiteral("apply_form"));
    KV_MAKE(measured_value_label, QLabel, apply_tab);
    KV_MAKE(measured_value_edit, QCustomLineEdit, apply_tab);
    apply_form->addRow(measured_value_label, measured_value_edit);
    apply_layout->addLayout(apply_form);
    KV_MAKE(apply_target_label, QLabel, apply_tab);
    apply_target_label->setWordWrap(true);
    apply_target_label->setStyleSheet(
        QStringLiteral("QLabel { color: gray; font-style: italic; }"));
    apply_layout->addWidget(apply_target_label);
    apply_layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    KV_MAKE(apply_button, Button, apply_tab);
    apply_layout->addWidget(apply_button);
    tabs->addTab(apply_tab, QString());

    // retranslateUi dereferences the widgets, so it must follow their creation. connectSlotsByName
    // comes last so that every object already has its name.
    retranslateUi(host);
    tabs->setCurrentIndex(0);
    QMetaObject::connectSlotsByName(host);
}

#undef KV_MAKE

// Tab titles are located with indexOf, so they stay correct if the tab order changes.
void CalibrationConfigDialogUI::retranslateUi(QWidget* host) {
    host->setWindowTitle(Tr("Calibrate Printer"));
    start_label->setText(Tr("Start"));
    end_label->setText(Tr("End"));
    step_label->setText(Tr("Step"));
    tabs->setTabText(tabs->indexOf(generate_tab), Tr("Generate"));
    apply_intro->setText(
        Tr("After printing the calibration, enter the value that produced the best result. It "
           "will be saved to the active print profile and applied to the next slice."));
    measured_value_label->setText(Tr("Best Value"));
    tabs->setTabText(tabs->indexOf(apply_tab), Tr("Apply Result"));
}

}  // namespace Kavro
