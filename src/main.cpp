// Process entry: prepares the process, runs the desktop-integration steps, takes the
// pending invite code from the command line and hands over to the window's run loop.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <openssl/ssl.h>

#include "app/create_app.h"
#include "app/invite.h"
#include "platform/desktop_platform.h"
#include "platform/install.h"
#include "ui/client_window.h"
#include "ui/shell/message_box.h"
#include "ui/shell/program_icon.h"

namespace {

bool has_argument(const std::vector<std::string>& arguments, std::string_view wanted) {
    return std::any_of(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end(),
                       [wanted](const std::string& argument) { return argument == wanted; });
}

}  // namespace

int main(int argc, char** argv) {
    using namespace halvic;

    // OpenSSL 3 needs no provider to be installed; initialising it once up front keeps
    // the first request's thread from racing another over it. The result is not looked at.
    OPENSSL_init_ssl(0, nullptr);

    std::vector<std::string> arguments(argv, argv + argc);

    const InstallContext install{Environment::process(), system_desktop_platform(show_message_box),
                                 program_icon_png()};
    remove_leftovers(install);
    if (has_argument(arguments, "--uninstall")) {
        uninstall(install);
        return 0;
    }
    if (!has_argument(arguments, "--portable") && !has_argument(arguments, "--installed") &&
        !has_argument(arguments, "--updated")) {
        if (self_install(arguments, install)) return 0;
    }

    std::optional<std::string> pending_invite_code = invite_from_args(arguments);

    // The local files are read while the window is being created.
    std::future<LocalState> local_state = start_reading_local_state();
    WindowOptions options;
    options.icon_png = program_icon_png();
    const auto ran =
        run_app_window(options, [&pending_invite_code, &local_state](const AppCreationContext& creation) {
            return create_app(creation, std::move(pending_invite_code), local_state.get());
        });
    if (!ran) {
        // The one line this program ever writes; the description is passed as data.
        std::fprintf(stderr, "Error: %s\n", ran.error().c_str());
        return 1;
    }
    // The realtime thread, the audio threads and running jobs are detached and end with the
    // process. Returning from main would run the libraries' exit handlers (OpenSSL's clean-up
    // among them) while those threads still use them; the local files were written when the
    // app was let go.
    std::fflush(nullptr);
    std::_Exit(0);
}
