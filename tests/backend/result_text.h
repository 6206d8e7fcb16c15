// One line per result of the message and server jobs, so that a whole sequence of
// results compares in one expectation.
#pragma once

#include <string>
#include <vector>

#include "backend/job_result.h"
#include "service_fixture.h"

namespace halvic::testing_support {

inline std::string message_ids(const std::vector<HalvicMessage>& messages) {
    std::string out;
    for (const auto& m : messages) out += (out.empty() ? "" : ",") + m.id;
    return "[" + out + "]";
}

inline std::string result_text(const JobResult& result) {
    if (result.is<JobResult::MessagesLoaded>()) {
        const auto& r = result.as<JobResult::MessagesLoaded>();
        return "MessagesLoaded: " + r.channel_id + " n=" + std::to_string(r.messages.size()) +
               (r.older ? " older" : "") + (r.has_more ? " has_more" : "");
    }
    if (result.is<JobResult::PinsLoaded>()) {
        const auto& r = result.as<JobResult::PinsLoaded>();
        return "PinsLoaded: " + r.channel_id + " " + message_ids(r.messages);
    }
    if (result.is<JobResult::SearchLoaded>()) {
        const auto& r = result.as<JobResult::SearchLoaded>();
        return "SearchLoaded #" + std::to_string(r.sequence) + ": " + message_ids(r.messages);
    }
    if (result.is<JobResult::UploadFinished>()) {
        const auto& outcome = result.as<JobResult::UploadFinished>().outcome;
        if (!outcome.ok()) return "UploadFinished: " + outcome.error();
        return "UploadFinished: file " + outcome->name;
    }
    if (result.is<JobResult::ServerLoaded>()) return "ServerLoaded: " + result.as<JobResult::ServerLoaded>().server.id;
    if (result.is<JobResult::ChannelCreated>()) {
        const auto& r = result.as<JobResult::ChannelCreated>();
        return "ChannelCreated: " + r.server.id + " / " + (r.channel ? r.channel->name : std::string("(none)"));
    }
    if (result.is<JobResult::ServerLeft>()) return "ServerLeft: " + result.as<JobResult::ServerLeft>().server_id;
    if (result.is<JobResult::InviteLinkCreated>()) {
        return "InviteLinkCreated: " + result.as<JobResult::InviteLinkCreated>().link;
    }
    if (result.is<JobResult::MembersLoaded>()) {
        const auto& r = result.as<JobResult::MembersLoaded>();
        std::string ids;
        for (const auto& u : r.members) ids += (ids.empty() ? "" : ",") + u.id;
        return "MembersLoaded: " + r.server_id + " [" + ids + "]";
    }
    if (result.is<JobResult::DiscoverLoaded>()) {
        std::string ids;
        for (const auto& s : result.as<JobResult::DiscoverLoaded>().servers) ids += (ids.empty() ? "" : ",") + s.id;
        return "DiscoverLoaded: [" + ids + "]";
    }
    return describe(result);
}

inline std::vector<std::string> result_texts(const std::vector<JobResult>& results) {
    std::vector<std::string> out;
    for (const auto& r : results) out.push_back(result_text(r));
    return out;
}

}  // namespace halvic::testing_support
