#pragma once

#include <QLabel>

#include "Panelkit/PanelkitExport.h"
#include "Plintor/TranslatedString.h"

namespace Kavro {

// A caption label that also takes translated texts.
class PANELKIT_EXPORT QCustomLabel : public QLabel {
    Q_OBJECT
public:
    explicit QCustomLabel(QWidget* parent = nullptr);
    ~QCustomLabel() override;

    using QLabel::setText;
    void setText(const TranslatedString& text);
};

}  // namespace Kavro
