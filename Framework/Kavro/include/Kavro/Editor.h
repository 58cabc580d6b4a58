#pragma once

#include <QPointer>
#include <QWidget>

#include "Kavro/KavroExport.h"
#include "Kavro/QTDesignObject.h"
#include "Kavro/ShowPropertiesSettings.h"
#include "Plintor/Buffer.h"
#include "Plintor/TranslatedString.h"
#include "Scenia/Model.h"

namespace Kavro {

class DesignObjectDialog;
class InterfaceOrientationController;

enum class EditorShowMode : u8 {
    e_tab = 0,     // a page of the properties dialog
    e_always = 1,  // shown above the pages
    e_hidden = 2,
};

// A page of the properties dialog that edits its target.
class KAVRO_EXPORT Editor : public QWidget {
    Q_OBJECT
public:
    explicit Editor(QWidget* parent = nullptr);
    ~Editor() override;

    // Refreshes the page from its target.
    virtual void updateValues();
    virtual TranslatedString customDialogTitle() const;
    virtual StringView customDialogIcon() const;
    virtual InterfaceOrientationController* orientationController() const;
    virtual Buffer<QWidget*> printableWidgets();
    virtual Buffer<QWidget*> printableWidgetOptions();
    virtual Buffer<QWidget*> bottomOptions();
    virtual void setReadOnly(bool read_only);
    virtual void moveTargetWithMouse();
    // Overrides call the base first.
    virtual void setTarget(const DynamicPointer<QTDesignObject>& target);
    virtual void setHorizontal(bool horizontal);
    virtual bool isHorizontal() const;
    virtual void requestScrollEnabled(bool enabled);
    virtual void setup(DesignObjectDialog* dialog, const ShowPropertiesSettings& settings);
    virtual bool isBusy() const;
    virtual bool disableExport() const;
    virtual EditorShowMode showMode() const;
    virtual bool allowFinish() const;

    // An editor's own orientation controller (replacing the shared default).
    void setOrientationController(InterfaceOrientationController* controller);
    const DynamicPointer<QTDesignObject>& target() const { return m_target; }
    // The target's model (invalid without one).
    Model getModel() const;
    bool isReadOnly() const { return m_read_only; }

signals:
    void allowFinishChanged();
    void scrollEnabledRequested(bool enabled);

private:
    DynamicPointer<QTDesignObject> m_target;
    QPointer<InterfaceOrientationController> m_orientation;
    bool m_read_only = false;
};

}  // namespace Kavro
