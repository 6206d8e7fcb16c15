// JobContext: the shared handles that every job, the realtime thread and the audio
// callbacks receive as a clone, and send_job_result, the one way back to the GUI thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "backend/job_result.h"
#include "backend/thread_channel.h"

namespace halvic {

// A copy of one of the two session tokens as stored at the moment the job is started;
// none when nothing is stored.
using OptionalToken = std::optional<std::string>;

// Asks the GUI loop to draw another frame; callable from any thread.
class RepaintRequester {
public:
    virtual ~RepaintRequester() = default;
    virtual void request_repaint() = 0;
};

// Where requests go: the service's origin and the overall time-out of one request.
struct ServiceConfig {
    std::string base_url;  // https origin, no trailing slash
    std::chrono::milliseconds request_timeout{25000};
};

// The configuration this program was built with.
ServiceConfig compiled_service_config();

// The sending end of the realtime connection's outgoing texts, when a realtime thread
// has been started for the current session.
struct RealtimeOutbox {
    std::mutex mutex;
    std::optional<ChannelSender<std::string>> sender;
};

// Image URLs whose download is under way.
struct ImagesInFlight {
    std::mutex mutex;
    std::set<std::string> urls;
};

struct JobContext {
    ChannelSender<JobResult> result_sender;
    std::shared_ptr<RepaintRequester> ui_context;
    std::shared_ptr<std::atomic<std::uint64_t>> session_generation;
    std::shared_ptr<RealtimeOutbox> realtime_outbox;
    std::shared_ptr<ImagesInFlight> images_in_flight;
    // Fixed for the life of the program; shared, never changed.
    std::shared_ptr<const ServiceConfig> service;
};

// The first context and the receiving end of its result channel. A missing repaint
// requester is replaced by one that does nothing.
std::pair<JobContext, ChannelReceiver<JobResult>> make_job_context(ServiceConfig service,
                                                                    std::shared_ptr<RepaintRequester> ui = nullptr);

// Puts the result on the channel (dropped without notice when the receiver is gone) and
// asks for a repaint in every case.
void send_job_result(const JobContext& context, JobResult result);

}  // namespace halvic
