#include "backend/job_context.h"

#include <cctype>
#include <cstdlib>
#include <string_view>

#ifndef HALVIC_SERVICE_URL
#error "HALVIC_SERVICE_URL must be defined by the build"
#endif

namespace halvic {

namespace {
class NoRepaint final : public RepaintRequester {
public:
    void request_repaint() override {}
};

#ifdef HALVIC_DEV_SERVICE_OVERRIDE
// Development and test builds only: HALVIC_DEV_SERVICE_URL points the client at a local
// service on a port chosen at run time, so that test runs never share a fixed port. A
// release build is compiled without this and reads nothing from the environment.
bool is_https_origin(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (!url.starts_with(scheme)) return false;
    const std::string_view rest = url.substr(scheme.size());
    const std::size_t colon = rest.find(':');
    const std::string_view host = rest.substr(0, colon);
    if (host.empty()) return false;
    for (char c : host) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
    }
    if (colon == std::string_view::npos) return true;
    const std::string_view port = rest.substr(colon + 1);
    if (port.empty() || port.size() > 5) return false;
    for (char c : port) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}
#endif
}  // namespace

ServiceConfig compiled_service_config() {
#ifdef HALVIC_DEV_SERVICE_OVERRIDE
    if (const char* url = std::getenv("HALVIC_DEV_SERVICE_URL"); url && is_https_origin(url)) {
        return ServiceConfig{url};
    }
#endif
    return ServiceConfig{HALVIC_SERVICE_URL};
}

std::pair<JobContext, ChannelReceiver<JobResult>> make_job_context(ServiceConfig service,
                                                                    std::shared_ptr<RepaintRequester> ui) {
    auto [sender, receiver] = make_channel<JobResult>();
    JobContext context{
        std::move(sender),
        ui ? std::move(ui) : std::make_shared<NoRepaint>(),
        std::make_shared<std::atomic<std::uint64_t>>(0),
        std::make_shared<RealtimeOutbox>(),
        std::make_shared<ImagesInFlight>(),
        std::make_shared<const ServiceConfig>(std::move(service)),
    };
    return {std::move(context), std::move(receiver)};
}

void send_job_result(const JobContext& context, JobResult result) {
    context.result_sender.send(std::move(result));
    if (context.ui_context) context.ui_context->request_repaint();
}

}  // namespace halvic
