/*
 * Starts the launcher by handing RunLauncher the process arguments and system services. The
 * services get a factory that wraps a ShellApplication around each argument list. ShellApplication
 * keeps the main-window callback in its ApplicationSetup and launches through that same setup.
 */
#include <memory>

#include "Kavro/ApplicationSetup.h"
#include "LauncherServices.h"
#include "SystemLauncherServices.h"

namespace {

// The framework's application object behind the launcher's interface.
class ShellApplication final : public Kavro::LaunchableApplication {
public:
    ShellApplication(int argc, char** argv) : m_setup(argc, argv) {}
    void setMainWindowCallback(std::function<void(QWidget*)> callback) override {
        m_setup.main_window_callback = std::move(callback);
    }
    int launch() override { return m_setup.launch(); }

private:
    Kavro::ApplicationSetup m_setup;
};

}  // namespace

int main(int argc, char** argv) {
    Kavro::SystemLauncherServices services([](int count, char** arguments) {
        return std::make_unique<ShellApplication>(count, arguments);
    });
    return Kavro::RunLauncher(argc, argv, services);
}
