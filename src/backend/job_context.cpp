#include "backend/job_context.h"

#ifndef HALVIC_SERVICE_URL
#error "HALVIC_SERVICE_URL must be defined by the build"
#endif

namespace halvic {

namespace {
class NoRepaint final : public RepaintRequester {
public:
    void request_repaint() override {}
};
}  // namespace

ServiceConfig compiled_service_config() { return ServiceConfig{HALVIC_SERVICE_URL}; }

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
