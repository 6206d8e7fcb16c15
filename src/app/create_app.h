// create_app: builds the ClientApp once the window exists, from the preferences file and,
// with a stored session token, the workspace cache; then starts the bootstrap request and
// the silent release check.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/client_app.h"
#include "backend/job_context.h"
#include "platform/environment.h"

namespace halvic {

// What the GUI shell hands to create_app.
struct AppCreationContext {
    // The toolkit handle that any thread may ask for a repaint.
    std::shared_ptr<RepaintRequester> ui_context;
    ServiceConfig service = compiled_service_config();
    const Environment* environment = &Environment::process();
    // Installs the style of ClientApp.prefs.theme in the toolkit. Passed down by the GUI
    // layer, which the application core does not call directly.
    std::function<void(ClientApp&)> apply_theme;
};

// Cannot fail: unreadable files give the defaults.
std::unique_ptr<ClientApp> create_app(const AppCreationContext& creation,
                                      std::optional<std::string> pending_invite_code);

}  // namespace halvic
