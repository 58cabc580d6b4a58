#pragma once

#include <QProxyStyle>

#include "Panelkit/PanelkitExport.h"

namespace Kavro {

// The application's style: Fusion with the current icon theme's colours, light or dark.
class PANELKIT_EXPORT KavroProxyStyle : public QProxyStyle {
    Q_OBJECT
public:
    KavroProxyStyle();

    // The process's style object, installed into the application on first use (the application
    // owns it). Null without a QApplication.
    static KavroProxyStyle* GlobalStyle();

    // Switches between the dark and the light palette and applies it to the application.
    virtual void setDarkTheme(bool dark);
    bool isDarkTheme() const { return m_dark; }

    QPalette standardPalette() const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;

private:
    bool m_dark = false;
};

}  // namespace Kavro
