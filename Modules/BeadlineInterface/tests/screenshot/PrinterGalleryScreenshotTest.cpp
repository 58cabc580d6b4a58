// Runs under an X server (xvfb-run, QT_QPA_PLATFORM=xcb): the printer gallery with six cover
// pictures made here, grabbed from the server before and after a search.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include "../PrinterSelectFixture.h"
#include "Panelkit/Button.h"
#include "Panelkit/ButtonGallery.h"
#include "Panelkit/QTTools.h"
#include "PrinterSelectDialog.h"
#include "PrinterSelectDialogUI.h"

namespace Kavro {
namespace {

// `title` is both the button's object name and the base of the cover file name; `color` fills the
// cover and is searched for on screen.
struct Cover {
    const char* title;
    const char* vendor;
    QColor color;
};

// Two vendors with three printers each; the colours are far apart, so PixelsOf with its tolerance
// of 40 matches a pixel to at most one cover.
const Cover kCovers[] = {
    {"Acme Red", "Acme", QColor(220, 30, 30)},      {"Acme Green", "Acme", QColor(30, 190, 40)},
    {"Acme Blue", "Acme", QColor(30, 60, 220)},     {"Beta Yellow", "Beta", QColor(230, 210, 20)},
    {"Beta Magenta", "Beta", QColor(210, 30, 200)}, {"Beta Cyan", "Beta", QColor(20, 200, 210)},
};

// Pixels of `rect` within a small distance of `color`.
int PixelsOf(const QImage& image, const QRect& rect, const QColor& color) {
    int count = 0;
    const QRect clipped = rect.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // A pixel counts when its summed channel distance is under 40: (225,35,30) against
            // (220,30,30) is 5+5+0 = 10, so it is counted.
            count += std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) +
                                 std::abs(c.blue() - color.blue()) <
                             40
                         ? 1
                         : 0;
        }
    }
    return count;
}

class PrinterGalleryScreenshot : public Kavro::Test::PrinterSelectFixture {
protected:
    void SetUp() override {
        // The base fixture runs first; index_file and the settings folder used below come from it.
        Kavro::Test::PrinterSelectFixture::SetUp();
        // Six library printers of two vendors, each with its cover in the library folder.
        QFile index(QString::fromStdString(index_file.string()));
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        int id = 0;
        for (const Cover& cover : kCovers) {
            // Each index line holds an id, title and vendor separated by tabs, followed by "-";
            // ids run 0 to 5 in kCovers order.
            index.write(QStringLiteral("%1\t%2\t%3\t-\n")
                            .arg(id++)
                            .arg(cover.title, cover.vendor)
                            .toUtf8());
            // Each cover is a 96x96 solid image saved as <vendor>/<title>_cover.png beside the
            // index file.
            const QString folder =
                QString::fromStdString(index_file.parent_path().string()) + "/" + cover.vendor;
            QDir().mkpath(folder);
            QImage picture(96, 96, QImage::Format_RGB32);
            picture.fill(cover.color);
            ASSERT_TRUE(picture.save(folder + "/" + cover.title + "_cover.png"));
        }
        // The index is closed before the catalog is rebuilt, so everything written is in the file
        // when it is read.
        index.close();
        // The user printer_profiles folder is deleted before the rebuild; the test then expects
        // exactly the six printers written here.
        std::filesystem::remove_all(std::filesystem::path(std::getenv("KAVRO_USER_SETTINGS")) /
                                    "printer_profiles");
        PrintProfileCatalog::Rebuild(File());
    }

    // Waits for pending paints to settle, then grabs from the X server.
    QImage grab(QWidget& window) {
        QTest::qWait(150);
        return window.screen()->grabWindow(window.winId()).toImage();
    }
};

QRect RectIn(const QWidget* widget, const QWidget* ancestor) {
    return QRect(widget->mapTo(ancestor, QPoint(0, 0)), widget->size());
}

TEST_F(PrinterGalleryScreenshot, CoversShowOnTheirButtonsAndReflowWhenFiltered) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb")
        << "run through xvfb-run with QT_QPA_PLATFORM=xcb";
    PrinterSelectDialog dialog;
    dialog.resize(760, 640);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    PrinterSelectDialogUI* ui = dialog.form();
    ASSERT_EQ(ui->gallery->buttons().size(), 6u);
    const QString folder = QStringLiteral(KAVRO_TEST_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);

    QImage shot = grab(dialog);
    shot.save(folder + "/printer_gallery.png");
    std::map<QString, QRect> first_places;
    for (const Cover& cover : kCovers) {
        Button* button = dialog.findChild<Button*>(QString::fromUtf8(cover.title));
        ASSERT_NE(button, nullptr) << cover.title;
        // Only the length of the icon name is checked: "orca_profiles/" (14) + vendor + 1 + title
        // + 10, which for "Acme Red" is 14+4+1+8+10 = 37.
        EXPECT_EQ(button->iconName().size(), 0u + QByteArray("orca_profiles/").size() +
                                                 qstrlen(cover.vendor) + 1 + qstrlen(cover.title) +
                                                 10)
            << "the cover replaced the printer icon";
        const QRect place = RectIn(button, &dialog);
        first_places[cover.title] = place;
        // More than 60 pixels near the cover colour inside the button's rectangle shows that the
        // cover is painted there.
        EXPECT_GT(PixelsOf(shot, place, cover.color), 60) << cover.title << ": its cover shows";
    }

    // Searching for one vendor hides the others and moves the rest to the first cells.
    ui->vendor_search->setText("beta");
    shot = grab(dialog);
    shot.save(folder + "/printer_gallery_filtered.png");
    QRect gallery_area = RectIn(ui->gallery->viewport(), &dialog);
    std::vector<QRect> beta_places;
    for (const Cover& cover : kCovers) {
        Button* button = dialog.findChild<Button*>(QString::fromUtf8(cover.title));
        const bool beta = QByteArray(cover.vendor) == "Beta";
        EXPECT_EQ(button->isVisible(), beta) << cover.title;
        if (beta) {
            const QRect place = RectIn(button, &dialog);
            beta_places.push_back(place);
            EXPECT_GT(PixelsOf(shot, place, cover.color), 60) << cover.title;
        } else {
            // A hidden printer's colour must appear nowhere in the gallery viewport, not just
            // outside its old cell.
            EXPECT_EQ(PixelsOf(shot, gallery_area, cover.color), 0)
                << cover.title << ": a hidden printer paints nothing";
        }
    }
    // The three left take the first three cells, where the first three printers were.
    std::vector<QRect> first_three;
    // first_places is a map, so it iterates in title order; sorting by (top, left) restores
    // reading order before the first three cells are kept.
    for (const auto& [title, place] : first_places) {
        first_three.push_back(place);
    }
    std::sort(first_three.begin(), first_three.end(), [](const QRect& a, const QRect& b) {
        return std::pair(a.top(), a.left()) < std::pair(b.top(), b.left());
    });
    first_three.resize(3);
    std::sort(beta_places.begin(), beta_places.end(), [](const QRect& a, const QRect& b) {
        return std::pair(a.top(), a.left()) < std::pair(b.top(), b.left());
    });
    ASSERT_EQ(beta_places.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // The three Beta buttons, in reading order, must start at the top-left corners of the
        // first three cells; the cell sizes are not compared.
        EXPECT_EQ(beta_places[i].topLeft(), first_three[i].topLeft()) << i;
    }
}

}  // namespace
}  // namespace Kavro
