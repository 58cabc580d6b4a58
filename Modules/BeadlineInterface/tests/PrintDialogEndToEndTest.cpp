/*
 * Checks that opening the properties of a print preview through the model manager gives a dialog
 * whose print page is bound to that preview, shows its stored settings in display units, writes an
 * edit back into the model and shows the edit again in a fresh dialog. The harness is built for
 * the preview type name and registered before any dialog is created, so its setupPropertiesDialog
 * is what adds the PrintDialog page. PrintPageOf then finds that page among the dialog's editors.
 */
#include <gtest/gtest.h>

#include "Kavro/CustomModelLogic.h"
#include "Kavro/DesignObjectDialog.h"
#include "PrintDialogFixture.h"

namespace Kavro {
namespace {

using Test::PrintDialogFixture;

// Stands in for the print preview logic: a preview's properties get the print dialog.
class PreviewPropertiesHarness : public CustomModelLogic {
public:
    explicit PreviewPropertiesHarness(QTModelManager* manager)
        : CustomModelLogic(manager, BeadlinePreview::TypeName()) {}
    void setupPropertiesDialog(DesignObjectDialog* dialog,
                               const DynamicPointer<QTDesignObject>& target) override {
        // A new page is made for each properties dialog, and its target is set before it is handed
        // to the dialog.
        auto* page = new PrintDialog(manager());
        page->setTarget(target);
        dialog->addEditor(page);
    }
};

// Returns the first editor that is a PrintDialog, or null if there is none; qobject_cast gives
// null for every other editor type.
PrintDialog* PrintPageOf(DesignObjectDialog* dialog) {
    for (Editor* editor : dialog->editors()) {
        if (auto* page = qobject_cast<PrintDialog*>(editor)) {
            return page;
        }
    }
    return nullptr;
}

TEST_F(PrintDialogFixture, PropertiesOfAPreviewEditItsSettings) {
    PreviewPropertiesHarness logic(manager.get());
    logic.registerAll();
    PrintSettings settings = twoExtruderSettings();
    // The layer height is stored in metres and shown in millimetres: 0.0002 m reads "0.2" mm. The
    // infill fraction 0.2 reads "20" %.
    settings.print.layer_height = 0.0002;
    settings.print.infill_sparse_density = 0.2;
    const Model preview = addPreview(settings);

    std::unique_ptr<DesignObjectDialog> properties(manager->createPropertiesDialog(preview.id()));
    ASSERT_NE(properties, nullptr);
    properties->show();
    PrintDialog* page = PrintPageOf(properties.get());
    ASSERT_NE(page, nullptr);
    PrintDialogUI* ui = page->form();
    EXPECT_EQ(ui->layer_height_edit->text(), "0.2");
    EXPECT_EQ(ui->layer_height_edit->constantUnit()->symbol(), "mm");
    EXPECT_EQ(ui->infill_density_edit->text(), "20");
    EXPECT_EQ(ui->infill_density_edit->constantUnit()->symbol(), "%");
    // The test never sets 45 or 215: 45 comes from the settings' defaults, and 215 is the first
    // filament's print temperature in twoExtruderSettings.
    EXPECT_EQ(ui->support_angle_edit->text(), "45");
    EXPECT_EQ(ui->support_angle_edit->constantUnit()->symbol(), "\xC2\xB0");
    EXPECT_EQ(ui->filament_print_temp_edit->text(), "215");
    EXPECT_EQ(ui->filament_print_temp_edit->constantUnit()->symbol(), String("\xC2\xB0") + "C");

    typeAndReturn(ui->layer_height_edit, "0.28");
    // 0.28 mm typed and confirmed with Return is stored as 0.00028 m while the dialog is still
    // open.
    EXPECT_DOUBLE_EQ(stored(preview).print.layer_height, 0.00028);
    // The first dialog is destroyed, so the second one can only get its values from the stored
    // model.
    properties.reset();

    properties.reset(manager->createPropertiesDialog(preview.id()));
    page = PrintPageOf(properties.get());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->form()->layer_height_edit->text(), "0.28") << "a dialog opened anew";
    // Two entries, one for each filament of the two-extruder settings.
    EXPECT_EQ(page->form()->filament_index_combo->count(), 2);
}

}  // namespace
}  // namespace Kavro
