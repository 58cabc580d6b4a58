#pragma once

#include <QMessageBox>
#include <QPointer>

#include "Kavro/KavroExport.h"
#include "Plintor/Log.h"
#include "Plintor/TranslatedString.h"

namespace Kavro {

class Exception;

// A message box for an error. Made on the user-interface thread only: a call from another
// thread posts itself there and returns at once.
class KAVRO_EXPORT QTErrorDialog : public QMessageBox {
    Q_OBJECT
public:
    // Writes the message to `log` (level 150) and shows the dialog (non-modal, deleted on close).
    static void CreateErrorDialog(const Exception& error, const LogPtr& log = {});
    static void CreateErrorDialog(const TranslatedString& message, const LogPtr& log = {});
    // Dialogs shown and not yet closed.
    static u32 OpenDialogCount();

    explicit QTErrorDialog(const QString& message, QWidget* parent = nullptr);
    ~QTErrorDialog() override;
};

}  // namespace Kavro
