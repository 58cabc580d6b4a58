#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Kavro/KavroExport.h"
#include "Kavro/QTDesignObject.h"

namespace Kavro {

class DesignObjectDialog;

// A function that adds editors to a properties dialog being built.
class KAVRO_EXPORT BasicObjectDialogSetupCallback {
public:
    using Function =
        std::function<void(DesignObjectDialog*, const DynamicPointer<QTDesignObject>&)>;
    explicit BasicObjectDialogSetupCallback(Function function) : m_function(std::move(function)) {}
    virtual ~BasicObjectDialogSetupCallback();
    virtual void setupDialog(DesignObjectDialog* dialog,
                             const DynamicPointer<QTDesignObject>& target);

private:
    Function m_function;
};

// Builds properties dialogs: the model logic registered for the target's type goes first, then
// every setup callback in the order added.
class KAVRO_EXPORT DesignObjectDialogFactory {
public:
    static DesignObjectDialogFactory& DefaultInstance();

    // Takes ownership.
    void addSetupCallback(std::unique_ptr<BasicObjectDialogSetupCallback> callback);
    void addSetupCallback(BasicObjectDialogSetupCallback::Function function);
    void clearSetupCallbacks();
    u32 setupCallbackCount() const;

    void setupDialog(DesignObjectDialog* dialog, const DynamicPointer<QTDesignObject>& target);

private:
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<BasicObjectDialogSetupCallback>> m_callbacks;
};

}  // namespace Kavro
