#pragma once

#include <QWidget>

#include "BeadlineInterface/BeadlineInterfaceExport.h"

namespace Kavro {

// A 72 x 72 swatch of one infill pattern (the InfillPattern value 0 to 6), drawn by code.
class BEADLINEINTERFACE_EXPORT InfillPatternPreview : public QWidget {
    Q_OBJECT
public:
    explicit InfillPatternPreview(int pattern, QWidget* parent = nullptr);

    int pattern() const { return m_pattern; }
    QSize sizeHint() const override;

    // Draws the swatch of `pattern` into `rect`: background, border and, for codes 0 to 6, the
    // pattern inside the rectangle inset by 6.
    static void Paint(QPainter& painter, const QRect& rect, int pattern);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_pattern;
};

}  // namespace Kavro
