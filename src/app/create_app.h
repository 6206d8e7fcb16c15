// create_app: builds the ClientApp once the window exists, from the preferences file and,
// with a stored session token, the workspace cache; then starts the bootstrap request and
// the silent release check.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "app/client_app.h"
#include "backend/job_context.h"
#include "platform/environment.h"
#include "platform/local_store.h"
#include "records/workspace.h"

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

// What create_app reads from the local files: the preferences and, with a stored session
// token (even an empty one), the workspace cache. Reading them needs no window, so the
// program reads them while its window is being created.
struct LocalState {
    LocalPrefs prefs;
    std::optional<CachedWorkspace> workspace;
};

// Cannot fail: unreadable files give the defaults.
LocalState read_local_state(const Environment& environment = Environment::process());

// read_local_state on a thread of its own; when no thread can be had, it runs when the
// result is first asked for. The environment must outlive the result.
std::future<LocalState> start_reading_local_state(const Environment& environment = Environment::process());

// Cannot fail: unreadable files give the defaults. The first form reads the local files
// itself (from creation.environment); the second takes what read_local_state read.
std::unique_ptr<ClientApp> create_app(const AppCreationContext& creation,
                                      std::optional<std::string> pending_invite_code);
std::unique_ptr<ClientApp> create_app(const AppCreationContext& creation, std::optional<std::string> pending_invite_code,
                                      LocalState local);

}  // namespace halvic
