// A ClientApp for tests of the application core: a clock the test moves, a recorder in
// place of the jobs the core starts, an outbox channel the test reads, and its own data
// and key folders.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

#include "app/client_app.h"
#include "app/drain.h"
#include "app/job_starter.h"
#include "support/job_recorder.h"
#include "support/update_installer_fake.h"
#include "backend/thread_channel.h"
#include "platform/environment.h"
#include "platform/local_store.h"
#include "platform/scratch_folder.h"
#include "records/json_value.h"

namespace halvic::testing {

// One started job: its name, its main value and the tokens it was given.
struct StartedJob {
    std::string name;
    std::string value;
    std::optional<std::string> session_token;
    std::optional<std::string> csrf_token;
};

// Keeps the requests as values and, for short checks, each as a StartedJob.
class RecordingJobStarter : public JobRecorder {
public:
    void start(const JobContext& context, JobRequest request) override {
        jobs.push_back(describe(request));
        JobRecorder::start(context, std::move(request));
    }

    std::vector<StartedJob> jobs;

    // "name value" of every job started, in order.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const StartedJob& job : jobs) out.push_back(job.value.empty() ? job.name : job.name + " " + job.value);
        return out;
    }

private:
    static StartedJob describe(const JobRequest& request) {
        using R = JobRequest;
        StartedJob job{std::string(name_of(request)), "", {}, {}};
        std::visit(
            [&](const auto& r) {
                using T = std::decay_t<decltype(r)>;
                if constexpr (requires { r.session_token; }) job.session_token = r.session_token;
                if constexpr (requires { r.csrf_token; }) job.csrf_token = r.csrf_token;
                if constexpr (std::is_same_v<T, R::Messages>) {
                    job.value = r.channel_id + (r.before ? " before " + std::to_string(*r.before) : "");
                } else if constexpr (std::is_same_v<T, R::Search>) {
                    job.value = std::to_string(r.sequence) + " " + r.query;
                } else if constexpr (std::is_same_v<T, R::JoinInvite>) {
                    job.value = r.code_or_link;
                } else if constexpr (std::is_same_v<T, R::Login> || std::is_same_v<T, R::Register>) {
                    job.value = r.username;
                } else if constexpr (requires { r.channel_id; }) {
                    job.value = r.channel_id;
                } else if constexpr (requires { r.server_id; }) {
                    job.value = r.server_id;
                }
            },
            request.value);
        // The realtime session's token is not optional.
        if (request.is<R::RealtimeSession>()) job.session_token = request.as<R::RealtimeSession>().session_token;
        if (request.is<R::Register>()) job.name = "register_account";
        return job;
    }
};

// The application's data and key folders in `scratch`, and a job context for the service
// at `base_url` whose results the drain applies.
inline void attach_app(ClientApp& app, MapEnvironment& environment, const ScratchFolder& scratch,
                       const std::string& base_url) {
    environment.set("LOCALAPPDATA", (scratch / "local").string());
    environment.set("XDG_CONFIG_HOME", (scratch / "config").string());
    auto [jobs, results] = make_job_context(ServiceConfig{base_url});
    app.jobs = std::move(jobs);
    app.results_rx = std::move(results);
    app.environment = &environment;
}

// Drains the results, as frames do, until the condition holds; false after `limit`.
inline bool drain_until(ClientApp& app, const std::function<bool()>& done,
                        std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        drain_job_results(app);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

class AppTest : public ::testing::Test {
protected:
    AppTest() {
        attach_app(app_, environment_, scratch_, "https://127.0.0.1:9");
        app_.job_starter = starter_;
        app_.update_installer = installer_;
        app_.now = [this] { return now_; };
        app_.last_typing_sent = now_ - std::chrono::seconds(10);
        install_outbox();
    }

    // A fresh outbox channel of the test's own, as a realtime session start would install.
    void install_outbox() {
        auto [sender, receiver] = make_channel<std::string>();
        std::lock_guard lock(app_.jobs.realtime_outbox->mutex);
        app_.jobs.realtime_outbox->sender = std::move(sender);
        outbox_ = std::move(receiver);
    }

    // Every realtime text queued since the last call.
    std::vector<std::string> sent() { return outbox_.drain(); }

    void deliver(JobResult result) {
        app_.jobs.result_sender.send(std::move(result));
        drain_job_results(app_);
    }
    void event(const std::string& json_text) { deliver(JobResult::RealtimeEvent{json::Value::parse(json_text)}); }

    void advance(std::chrono::nanoseconds by) { now_ += by; }

    // Waits until the file writer has done every write handed to it so far.
    void files_written() { finish_file_writes(app_); }

    // A signed-in state as an authenticated bootstrap would leave it.
    void sign_in(std::string user_id = "u-me") {
        app_.user = HalvicUser{};
        app_.user->id = std::move(user_id);
        app_.user->display_name = "Ich";
        app_.signed_in = true;
        app_.loading = false;
        app_.prefs.session_token = "session-1";
        app_.prefs.csrf_token = "csrf-1";
    }

    std::optional<std::string> toast_text() const {
        return app_.toast ? std::optional<std::string>(app_.toast->text) : std::nullopt;
    }

    ScratchFolder scratch_;
    MapEnvironment environment_;
    Instant now_ = Clock::now();
    std::shared_ptr<RecordingJobStarter> starter_ = std::make_shared<RecordingJobStarter>();
    std::shared_ptr<RecordingUpdateInstaller> installer_ = std::make_shared<RecordingUpdateInstaller>();
    ClientApp app_;
    ChannelReceiver<std::string> outbox_;
};

// Small record builders.
inline HalvicChannel channel(std::string id, std::string type = "text", std::optional<std::string> server_id = {}) {
    HalvicChannel c;
    c.id = std::move(id);
    c.type = std::move(type);
    c.server_id = std::move(server_id);
    return c;
}

inline HalvicServer server(std::string id, std::vector<HalvicChannel> channels = {}) {
    HalvicServer s;
    s.id = std::move(id);
    s.name = "Server " + s.id;
    s.channels = std::move(channels);
    return s;
}

inline HalvicMessage message(std::string id, std::string channel_id, std::string author_id = "u-other") {
    HalvicMessage m;
    m.id = std::move(id);
    m.channel_id = std::move(channel_id);
    m.author.id = std::move(author_id);
    m.content = "Text " + m.id;
    return m;
}

inline HalvicDm dm(std::string id, std::uint64_t unread = 0) {
    HalvicDm d;
    d.id = std::move(id);
    d.name = "Gespräch " + d.id;
    d.unread_count = unread;
    return d;
}

inline std::vector<std::string> ids(const std::vector<HalvicMessage>& messages) {
    std::vector<std::string> out;
    for (const auto& m : messages) out.push_back(m.id);
    return out;
}

}  // namespace halvic::testing
