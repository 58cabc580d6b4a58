/*
 * Supplies the application-wide widget style, a proxy over Qt's Fusion style that is created once
 * on demand, installed on the QApplication, and then used as the palette source. GlobalStyle
 * builds and installs it the first time it is asked while a QApplication exists. setDarkTheme sets
 * the flag that standardPalette reads and pushes the rebuilt palette to the application. The
 * palette combines fixed grey ramps for dark and light with colours from the current icon theme,
 * so a change of icon theme shows only after the palette is rebuilt.
 */
#include "Panelkit/KavroProxyStyle.h"

#include <QApplication>
#include <QPointer>
#include <QStyleFactory>

#include "Panelkit/QTIconManager.h"

namespace Kavro {

namespace {

// Guarded pointer: it turns null once the style object is destroyed, so the next GlobalStyle call
// builds and installs a new one.
QPointer<KavroProxyStyle> g_style;

QColor ToQColor(RGBColor c) {
    return QColor(c.r, c.g, c.b, c.a);
}

}  // namespace

KavroProxyStyle::KavroProxyStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

KavroProxyStyle* KavroProxyStyle::GlobalStyle() {
    if (!g_style) {
        auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        // Without a QApplication no widget style can be set, so callers get null and must check
        // for it.
        if (!app) {
            return nullptr;
        }
        // QApplication takes ownership of the style.
        g_style = new KavroProxyStyle();
        QApplication::setStyle(g_style);
    }
    return g_style;
}

void KavroProxyStyle::setDarkTheme(bool dark) {
    m_dark = dark;
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // Only a QApplication has a widget palette to update; the flag is stored either way, so a
        // later standardPalette call still reflects it.
        QApplication::setPalette(standardPalette());
    }
}

QPalette KavroProxyStyle::standardPalette() const {
    // Read on each call, so the highlight, link and disabled-text colours follow whichever icon
    // theme is current at that moment.
    const IconThemeSettings theme = QTIconManager::CurrentTheme();
    QPalette palette;
    if (m_dark) {
        palette.setColor(QPalette::Window, QColor(45, 45, 48));
        palette.setColor(QPalette::WindowText, QColor(230, 230, 230));
        palette.setColor(QPalette::Base, QColor(30, 30, 32));
        palette.setColor(QPalette::AlternateBase, QColor(50, 50, 54));
        palette.setColor(QPalette::Text, QColor(230, 230, 230));
        palette.setColor(QPalette::Button, QColor(55, 55, 60));
        palette.setColor(QPalette::ButtonText, QColor(230, 230, 230));
        palette.setColor(QPalette::Mid, QColor(90, 90, 96));
    } else {
        palette.setColor(QPalette::Window, QColor(246, 246, 248));
        palette.setColor(QPalette::WindowText, QColor(30, 30, 30));
        palette.setColor(QPalette::Base, Qt::white);
        palette.setColor(QPalette::AlternateBase, QColor(240, 240, 244));
        palette.setColor(QPalette::Text, QColor(30, 30, 30));
        palette.setColor(QPalette::Button, QColor(238, 238, 242));
        palette.setColor(QPalette::ButtonText, QColor(30, 30, 30));
        palette.setColor(QPalette::Mid, QColor(190, 190, 196));
    }
    palette.setColor(QPalette::Highlight, ToQColor(theme.highlight_color));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, ToQColor(theme.primary_color));
    // Only these three text roles get a themed disabled colour; every other disabled colour stays
    // as the QPalette started with.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, ToQColor(theme.disabled_color));
    }
    return palette;
}

int KavroProxyStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                                 const QWidget* widget) const {
    // Toolbar icons are always 24 pixels, whatever the base style suggests; every other metric
    // goes to the Fusion base.
    if (metric == PM_ToolBarIconSize) {
        return 24;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

}  // namespace Kavro
