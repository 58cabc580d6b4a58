#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "Beadline/PrinterProfile.h"
#include "BeadlineInterface/BeadlineInterfaceExport.h"
#include "Plintor/Buffer.h"

class QStringListModel;

namespace Kavro {

class Button;
class PrinterSelectDialogUI;

// The printer gallery: every printer of the catalog's index as a picture button, searchable by
// title and vendor, with an editor of the chosen printer's basic figures that saves it as a
// user printer profile.
class BEADLINEINTERFACE_EXPORT PrinterSelectDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr u32 kNoPrinter = 0xFFFFFFFFu;
    // Titles longer than this (in characters) are not saved.
    static constexpr int kMaxTitleLength = 200;

    explicit PrinterSelectDialog(QWidget* parent = nullptr);
    ~PrinterSelectDialog() override;

    // Fills the editor from the profile and selects the printer of the same title.
    void setCurrentProfile(const PrinterProfile& profile);
    // The profile as the editor describes it.
    PrinterProfile selectedProfile() const { return widgetsToProfile(); }
    u32 selectedPrinterID() const { return selected_printer_id; }
    QSize sizeHint() const override;

    PrinterSelectDialogUI* form() const { return ui; }
    QStringListModel* nameCompletions() const { return name_completions; }
    QStringListModel* vendorCompletions() const { return vendor_completions; }
    // The gallery's button of a printer, or null.
    Button* buttonFor(u32 printer_id) const;

    // A button label: the title split at spaces into lines of at most `width` characters (a
    // longer word stands alone on its line).
    static QString WrapTitle(const QString& title, int width);

signals:
    void profileSavedSignal(QString title);
    // A saved printer profile was deleted (the editor may still show it).
    void profileDeletedSignal(QString title);
    void acceptedSignal();

public slots:
    void onSaveClickedSlot();
    void onDeleteClickedSlot();
    void onRefreshClickedSlot();

protected:
    void showEvent(QShowEvent* event) override;
    // Loads a printer of the index (the catalog's asynchronous load).
    virtual void loadPrinter(u32 id, std::function<void(bool, const PrinterProfile&)> callback);

private:
    struct GalleryEntry {
        QPointer<Button> button;
        u32 id = kNoPrinter;
    };

    void rebuildGallery();
    void applySearchFilter();
    void updateSelectedButton();
    void updateCapabilityEnables();
    void applyProfileToWidgets(const PrinterProfile& profile);
    PrinterProfile widgetsToProfile() const;
    // False, with a message to the user, when a width, depth or height lies beyond the limits,
    // or the nozzle size or filament diameter is not a number above 0.
    bool sizesAcceptable() const;
    void choosePrinter(Button* pressed, u32 id);
    // The printer of that id is the selected one; `selected_file` and `selected_title` follow.
    void selectPrinter(u32 id);
    // The printer index was built again: the selection follows the file it was read from and
    // the gallery is built again.
    void followPrinterIndex();
    bool matchesFilters(const QString& title, const QString& vendor) const;
    // A digest of the printer index, to tell whether it changed since the gallery was built.
    static size_t IndexDigest();

    PrinterSelectDialogUI* ui;
    QStringListModel* name_completions;
    QStringListModel* vendor_completions;
    Buffer<GalleryEntry> gallery_entries;
    u32 selected_printer_id = kNoPrinter;
    // The file the selected saved printer was read from and its title; empty for any other
    // selection.
    File selected_file;
    String selected_title;
    PrinterProfile current_profile;
    size_t gallery_digest = 0;
    // Counts the clicks on printers: only the latest click's load fills the editor.
    u64 printer_click = 0;
};

}  // namespace Kavro
