// The server jobs against the local test service: what goes over the wire, what comes
// back for every outcome, and the cleaning of typed invite codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "backend/server_jobs.h"
#include "backend/shared_connections.h"
#include "result_text.h"
#include "service_fixture.h"

namespace halvic {
namespace {

using testing_support::kDemoCsrf;
using testing_support::kDemoSession;
using testing_support::kMutatingHeaders;
using testing_support::kReadHeaders;
using testing_support::result_texts;
using testing_support::ServiceTest;
using Strings = std::vector<std::string>;


// Runs the server jobs one at a time against a local HTTPS service and compares both ends: the
// results the app would receive, and the requests the service recorded. A test hands context_ to a
// request_ function, which has finished its work on the calling thread when it returns, then
// empties the result channel with drain() and flattens it to text. Tables of cases hold the
// expected wire data and texts, while control calls reset the service, script a reply or arm a
// fault before a job runs. The spawn_ variants work on other threads, so their test has to wait
// for a known number of results. The cleaning of invite codes and the link text are checked
// without any service.
class ServerJobs : public ServiceTest {};

// Pins the exact request and the exact results of each server job. A row fails on a changed path,
// a reordered header, a differently written body, a second request or an extra result.
TEST_F(ServerJobs, EveryRequestOnTheWireAndItsResults) {
    struct Case {
        const char* name;
        std::function<void(JobContext)> run;
        const char* method;
        const char* path;
        // Doubles as the marker for the kind of request: a row with a body is checked as a change
        // with a CSRF token, a row without one as a read.
        std::optional<std::string> body;  // none: no body at all
        Strings results;
    };
    // Built from the address of the running service, because cleaning strips a full link just when
    // it begins with that base. The join row wraps it as two blanks, the link, a slash, a blank
    // and a newline, and the path still ends up as /api/invites/GEHEIM42/join.
    const std::string link = base_url() + "/invite/GEHEIM42";
    const Case cases[] = {
        {"discover", [](JobContext c) { request_discover(c, kDemoSession); }, "GET", "/api/servers/discover",
         std::nullopt, {"DiscoverLoaded: [s-offen]"}},
        {"create server",
         [](JobContext c) { request_create_server(c, " \xC2\xA0Neuer Treff\t", "gaming", kDemoSession, kDemoCsrf, true); },
         "POST", "/api/servers", R"({"is_public":true,"name":"Neuer Treff","template":"gaming"})",
         {"ServerLoaded: s-1"}},
        {"create private server",
         [](JobContext c) { request_create_server(c, "x", " gaming ", kDemoSession, kDemoCsrf, false); }, "POST",
         "/api/servers", R"({"is_public":false,"name":"x","template":" gaming "})", {"ServerLoaded: s-1"}},
        {"summary", [](JobContext c) { request_server_summary(c, "s-spiele", kDemoSession); }, "GET",
         "/api/servers/s-spiele/summary", std::nullopt, {"ServerLoaded: s-spiele"}},
        {"members", [](JobContext c) { request_members(c, "s-werkstatt", kDemoSession); }, "GET",
         "/api/servers/s-werkstatt/details", std::nullopt, {"MembersLoaded: s-werkstatt [u-demo,u-mara,u-tim]"}},
        {"create channel",
         [](JobContext c) { request_create_channel(c, "s-werkstatt", "  bauplan ", "voice", kDemoSession, kDemoCsrf); },
         "POST", "/api/servers/s-werkstatt/channels", R"({"name":"bauplan","type":"voice"})",
         {"ChannelCreated: s-werkstatt / bauplan"}},
        {"create invite", [](JobContext c) { request_create_invite(c, "s-werkstatt", kDemoSession, kDemoCsrf); },
         "POST", "/api/servers/s-werkstatt/invites", "{}", {"InviteLinkCreated: " + base_url() + "/invite/inv-2"}},
        {"join by the service's own link",
         [link](JobContext c) { request_join_invite(c, "  " + link + "/ \n", kDemoSession, kDemoCsrf); }, "POST",
         "/api/invites/GEHEIM42/join", "{}", {"Notice: Server Geheimclub beigetreten.", "ServerLoaded: s-geheim"}},
        {"join public", [](JobContext c) { request_join_public(c, "s-offen", kDemoSession, kDemoCsrf); }, "POST",
         "/api/servers/s-offen/join-public", "{}", {"ServerLoaded: s-offen"}},
        {"leave", [](JobContext c) { request_leave_server(c, "s-spiele", kDemoSession, kDemoCsrf); }, "POST",
         "/api/servers/s-spiele/leave", "{}", {"ServerLeft: s-spiele"}},
        // Ids and codes are encoded: nothing in them can reach another path.
        {"server id encoded", [](JobContext c) { request_members(c, "../s x?y", kDemoSession); }, "GET",
         "/api/servers/..%2Fs%20x%3Fy/details", std::nullopt, {}},
        {"leave with an encoded id", [](JobContext c) { request_leave_server(c, "s/1", kDemoSession, kDemoCsrf); },
         "POST", "/api/servers/s%2F1/leave", "{}", {"Notice: Server nicht gefunden."}},
        {"code with a blank", [](JobContext c) { request_join_invite(c, "ab cd", kDemoSession, kDemoCsrf); }, "POST",
         "/api/invites/ab%20cd/join", "{}", {"Notice: Einladung ung\xC3\xBCltig oder abgelaufen."}},
        {"another host's link",
         [](JobContext c) { request_join_invite(c, "https://elsewhere.example/invite/X1", kDemoSession, kDemoCsrf); },
         "POST", "/api/invites/https%3A%2F%2Felsewhere.exampleX1/join", "{}",
         {"Notice: Einladung ung\xC3\xBCltig oder abgelaufen."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed per row, not just per test: it empties the list of recorded requests, on which
        // only_request() depends, and undoes what earlier rows joined, left or created.
        control("POST", "/_control/reset", "{}");
        // The comma operator runs the job first and drains afterwards. No waiting is needed,
        // because a request_ job has posted its results by the time it returns.
        EXPECT_EQ(result_texts((c.run(context_), drain())), c.results);
        const auto r = only_request();
        EXPECT_EQ(r.origin, base_url());
        EXPECT_EQ(r.method, c.method);
        EXPECT_EQ(r.path, c.path);
        EXPECT_EQ(r.query, "");
        EXPECT_EQ(r.header("Authorization"), "Bearer " + kDemoSession);
        // A change that has nothing to say still sends "{}" as JSON, so leaving a server or
        // joining one takes this branch too.
        if (c.body) {
            // Compares names in order of arrival, so an additional header fails as surely as an
            // absent one.
            EXPECT_EQ(r.header_names(), kMutatingHeaders);
            EXPECT_EQ(r.header("X-CSRF-Token"), kDemoCsrf);
            EXPECT_EQ(r.header("Content-Type"), "application/json");
            EXPECT_EQ(r.body, *c.body);
        } else {
            EXPECT_EQ(r.header_names(), kReadHeaders);
            // The recorded body is optional, so this asks for a body that was kept and is empty. A
            // record without a body would not compare equal.
            EXPECT_EQ(r.body, "");
        }
    }
}

// Looks inside the records, where the one-line texts of the other tests show little more than ids.
// Three jobs run in a row and their results share one channel in the order of the calls.
TEST_F(ServerJobs, ResultsCarryTheWholeRecords) {
    request_create_channel(context_, "s-werkstatt", "bauplan", "text", kDemoSession, kDemoCsrf);
    request_members(context_, "s-werkstatt", kDemoSession);
    request_join_invite(context_, "GEHEIM42", kDemoSession, kDemoCsrf);
    auto results = drain();
    // Three jobs give four results, because joining by invite posts a notice before the server.
    // The assertion ends the test here rather than letting the fixed indexes below run past the
    // end.
    ASSERT_EQ(results.size(), 4u);
    const auto& created = results[0].as<JobResult::ChannelCreated>();
    // The channel is optional in this result, since a reply may leave it out, so it must be
    // checked before it is dereferenced.
    ASSERT_TRUE(created.channel);
    EXPECT_EQ(created.channel->type, "text");
    // The job sent just a name and a type. The category is therefore the service's choice and has
    // to come from the reply.
    EXPECT_EQ(created.channel->category_id, "cat-werkstatt-text");
    EXPECT_EQ(created.server.channels.back().id, created.channel->id);  // the server already holds it
    const auto& members = results[1].as<JobResult::MembersLoaded>().members;
    ASSERT_EQ(members.size(), 3u);
    // Index 2 is u-tim, since the members keep the order of the reply: u-demo, u-mara, u-tim.
    EXPECT_EQ(members[2].role_color, "#e67e22");
    // Index 3, because results[2] is the notice that precedes the joined server.
    const auto& joined = results[3].as<JobResult::ServerLoaded>().server;
    EXPECT_EQ(joined.name, "Geheimclub");
    EXPECT_EQ(joined.channels.front().id, "c-geheim");
}

// Cleaning trims blanks, removes the known link prefixes wherever they occur, and then strips
// slashes and blanks from both ends until neither is left. The base is passed in, so no service is
// needed.
TEST(InviteCode, CleaningOfTypedCodesAndLinks) {
    const std::string base = "https://halvic.example";
    struct Case {
        std::string typed;
        std::string code;
    };
    const Case cases[] = {
        {"GEHEIM42", "GEHEIM42"},
        {"  GEHEIM42 \t", "GEHEIM42"},
        {" \xE2\x80\x83" + base + "/invite/GEHEIM42/ \xC2\xA0", "GEHEIM42"},
        {"halvic://invite/GEHEIM42", "GEHEIM42"},
        {"halvic://invite/GEHEIM42/", "GEHEIM42"},
        {"/invite/GEHEIM42", "GEHEIM42"},
        {"//GEHEIM42//", "GEHEIM42"},
        {"/ GEHEIM42 /", "GEHEIM42"},  // trimmed again after the slashes
        {"https://elsewhere.example/invite/X1", "https://elsewhere.exampleX1"},
        {"http://halvic.example/invite/X1", "http://halvic.exampleX1"},  // only the https base is the service
        {"ab cd", "ab cd"},
        {"a/invite/b/invite/c", "abc"},  // anywhere, every occurrence
        {"/inv/invite/ite/x", "invite/x"},  // what a removal joins stays
        {base + "/invite/" + base + "/invite/x", "x"},
        {"halvic://invite/halvic://invite/x", "x"},
        {"", ""},
        {"   ", ""},
        {" / // / ", ""},      // slashes and blanks alternately at the ends
        {"/ /x/ /", "x"},
        {"/invite/", ""},
        {base + "/invite/", ""},
    };
    for (const Case& c : cases) {
        // The typed text is streamed into the failure message because these rows carry no name.
        EXPECT_EQ(clean_invite_code(c.typed, base), c.code) << c.typed;
    }
}

// A text that cleans down to nothing ends the job before any request, and without a notice to the
// user.
TEST_F(ServerJobs, InviteTextsWithoutACodeSendNothing) {
    // The last entry needs both steps: removing "/invite/" leaves a blank and a slash, which the
    // stripping of the ends then takes away one after the other.
    for (const char* typed : {"", "  ", " / // ", "halvic://invite/", "/invite/ /"}) {
        request_join_invite(context_, typed, kDemoSession, kDemoCsrf);
    }
    EXPECT_EQ(result_texts(drain()), Strings{});
    // Asked once after all the texts, which is enough because the list was last emptied in SetUp:
    // a single stray request from any of them would show.
    EXPECT_TRUE(requests().empty());
}

// Fixes how tolerant each job is towards a successful status with an odd body. An absent list
// counts as empty, while a null or repeated list makes the reply unreadable. A server is required
// where one is expected, whereas a channel may be absent or null. An unreadable reply gives no
// result and no notice.
TEST_F(ServerJobs, ReplyShapes) {
    struct Case {
        const char* name;
        const char* path;
        int status;
        const char* body;
        std::function<void(JobContext)> run;
        // An "@" in these texts stands for the base URL, which the loop below fills in.
        Strings results;
    };
    // Its id s-n differs from the s-x in the request paths, so a result naming s-n shows that the
    // id was taken from the reply.
    const char* server = R"({"id":"s-n","name":"N","categories":[],"channels":[]})";
    // Puts inner in place of the first "@". The format must contain one: otherwise find() returns
    // npos and replace() throws std::out_of_range.
    const auto with = [](const char* fmt, const char* inner) {
        std::string out(fmt);
        out.replace(out.find('@'), 1, inner);
        return out;
    };
    // These strings must stay alive in named variables, because the rows below keep just the
    // c_str() pointers into them.
    const std::string server_only = with(R"({"server":@})", server);
    const std::string channel_null = with(R"({"server":@,"channel":null})", server);
    const std::string server_array = with(R"([@])", server);
    // The members result carries the id that was asked for, as its reply "{}" names none. A server
    // wrapped in an array is read like the object form. Leaving looks at the status alone, so an
    // empty 204 and a body that is not JSON both count as left. An invite code goes into the link
    // unencoded: "a b/c" stays "a b/c".
    const Case cases[] = {
        {"discover {}", "/api/servers/discover", 200, "{}", [](JobContext c) { request_discover(c, kDemoSession); },
         {"DiscoverLoaded: []"}},
        {"discover null", "/api/servers/discover", 200, R"({"servers":null})",
         [](JobContext c) { request_discover(c, kDemoSession); }, {}},
        {"members {}", "/api/servers/s-werkstatt/details", 200, "{}",
         [](JobContext c) { request_members(c, "s-werkstatt", kDemoSession); }, {"MembersLoaded: s-werkstatt []"}},
        {"members twice", "/api/servers/s-werkstatt/details", 200, R"({"members":[],"members":[]})",
         [](JobContext c) { request_members(c, "s-werkstatt", kDemoSession); }, {}},
        {"summary without server", "/api/servers/s-x/summary", 200, "{}",
         [](JobContext c) { request_server_summary(c, "s-x", kDemoSession); }, {}},
        {"summary array form", "/api/servers/s-x/summary", 200, server_array.c_str(),
         [](JobContext c) { request_server_summary(c, "s-x", kDemoSession); }, {"ServerLoaded: s-n"}},
        {"created server without server", "/api/servers", 200, R"({"ok":true})",
         [](JobContext c) { request_create_server(c, "x", "gaming", kDemoSession, kDemoCsrf, false); }, {}},
        {"channel absent", "/api/servers/s-x/channels", 200, server_only.c_str(),
         [](JobContext c) { request_create_channel(c, "s-x", "k", "text", kDemoSession, kDemoCsrf); },
         {"ChannelCreated: s-n / (none)"}},
        {"channel null", "/api/servers/s-x/channels", 200, channel_null.c_str(),
         [](JobContext c) { request_create_channel(c, "s-x", "k", "text", kDemoSession, kDemoCsrf); },
         {"ChannelCreated: s-n / (none)"}},
        {"channel without server", "/api/servers/s-x/channels", 200, R"({"channel":null})",
         [](JobContext c) { request_create_channel(c, "s-x", "k", "text", kDemoSession, kDemoCsrf); }, {}},
        {"invite code a number", "/api/servers/s-x/invites", 200, R"({"invite":{"code":7}})",
         [](JobContext c) { request_create_invite(c, "s-x", kDemoSession, kDemoCsrf); }, {}},
        {"invite missing", "/api/servers/s-x/invites", 200, R"({"code":"x"})",
         [](JobContext c) { request_create_invite(c, "s-x", kDemoSession, kDemoCsrf); }, {}},
        {"invite not JSON", "/api/servers/s-x/invites", 200, "inv-1",
         [](JobContext c) { request_create_invite(c, "s-x", kDemoSession, kDemoCsrf); }, {}},
        {"invite code kept as sent", "/api/servers/s-x/invites", 200, R"({"invite":{"code":"a b/c"}})",
         [](JobContext c) { request_create_invite(c, "s-x", kDemoSession, kDemoCsrf); },
         {"InviteLinkCreated: @/invite/a b/c"}},
        {"join without server", "/api/invites/x/join", 200, "{}",
         [](JobContext c) { request_join_invite(c, "x", kDemoSession, kDemoCsrf); }, {}},
        {"join public unreadable", "/api/servers/s-x/join-public", 200, "{} {}",
         [](JobContext c) { request_join_public(c, "s-x", kDemoSession, kDemoCsrf); }, {}},
        {"leave with 204", "/api/servers/s-x/leave", 204, "",
         [](JobContext c) { request_leave_server(c, "s-x", kDemoSession, kDemoCsrf); }, {"ServerLeft: s-x"}},
        {"leave with any body", "/api/servers/s-x/leave", 200, "nicht JSON",
         [](JobContext c) { request_leave_server(c, "s-x", kDemoSession, kDemoCsrf); }, {"ServerLeft: s-x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script({{"path", c.path}, {"status", c.status}, {"body", c.body}});
        c.run(context_);
        // A copy, because the rows are const and the base URL is filled in below.
        Strings expected = c.results;
        for (auto& e : expected) {
            // Replaces the first "@" of a text, so a row can use one per result.
            if (const auto at = e.find('@'); at != std::string::npos) e.replace(at, 1, base_url());
        }
        EXPECT_EQ(result_texts(drain()), expected);
    }
}

// Runs nine jobs under three faults, 27 combinations. The three reads stay silent when they fail,
// and the six changes each tell the user once.
TEST_F(ServerJobs, FailedChangesGiveOneNoticeAndFailedReadsNothing) {
    struct Case {
        const char* name;
        const char* path;
        std::function<void(JobContext)> run;
        // True for the jobs that change something at the service, false for plain reads.
        bool notice;
    };
    const Case cases[] = {
        {"discover", "/api/servers/discover", [](JobContext c) { request_discover(c, kDemoSession); }, false},
        {"summary", "/api/servers/s-werkstatt/summary",
         [](JobContext c) { request_server_summary(c, "s-werkstatt", kDemoSession); }, false},
        {"members", "/api/servers/s-werkstatt/details",
         [](JobContext c) { request_members(c, "s-werkstatt", kDemoSession); }, false},
        {"create server", "/api/servers",
         [](JobContext c) { request_create_server(c, "x", "gaming", kDemoSession, kDemoCsrf, false); }, true},
        {"create channel", "/api/servers/s-werkstatt/channels",
         [](JobContext c) { request_create_channel(c, "s-werkstatt", "k", "text", kDemoSession, kDemoCsrf); }, true},
        {"create invite", "/api/servers/s-werkstatt/invites",
         [](JobContext c) { request_create_invite(c, "s-werkstatt", kDemoSession, kDemoCsrf); }, true},
        {"join invite", "/api/invites/GEHEIM42/join",
         [](JobContext c) { request_join_invite(c, "GEHEIM42", kDemoSession, kDemoCsrf); }, true},
        {"join public", "/api/servers/s-offen/join-public",
         [](JobContext c) { request_join_public(c, "s-offen", kDemoSession, kDemoCsrf); }, true},
        {"leave", "/api/servers/s-spiele/leave",
         [](JobContext c) { request_leave_server(c, "s-spiele", kDemoSession, kDemoCsrf); }, true},
    };
    struct Fault {
        const char* kind;
        const char* notice;
    };
    // An error status with a readable error member shows that text as it is. An HTML error page
    // offers none, so a general refusal is shown. A connection closed without a reply counts as
    // unreachable.
    const Fault faults[] = {
        {"error500", "Notice: Wartung."},
        {"html", "Notice: Anfrage vom Server abgelehnt."},
        {"close", "Notice: Server nicht erreichbar."},
    };
    // Each request on a connection of its own: a read whose reused connection breaks
    // before the reply is sent once more by libcurl, which is not what this shows.
    set_connection_sharing(false);
    for (const Fault& f : faults) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(f.kind) + " / " + c.name);
            json::Value fault{{"kind", f.kind}, {"path", c.path}, {"error", "Wartung."}};
            control("POST", "/_control/fault", fault.dump());
            c.run(context_);
            // Compares the whole list, so a second notice fails as well as an absent one.
            EXPECT_EQ(result_texts(drain()), c.notice ? Strings{f.notice} : Strings{});
        }
    }
    // The switch is not tied to the fixture, so it would carry over into later tests. The EXPECT
    // checks above do not return early, so this line is reached even after a mismatch.
    set_connection_sharing(true);
}

// The jobs leave these judgements to the service and pass its words on as notices. The four
// results come in call order because each job finishes before the next starts.
TEST_F(ServerJobs, TheServiceOwnRefusalsReachTheUser) {
    request_create_server(context_, "   ", "gaming", kDemoSession, kDemoCsrf, false);  // sent even when blank
    // The type "video" is not checked on this side. It travels to the service, whose answer is the
    // notice about the channel type.
    request_create_channel(context_, "s-werkstatt", "k", "video", kDemoSession, kDemoCsrf);
    request_join_public(context_, "s-geheim", kDemoSession, kDemoCsrf);
    request_leave_server(context_, "s-werkstatt", kDemoSession, "falsch");
    EXPECT_EQ(result_texts(drain()),
              (Strings{"Notice: Name fehlt.", "Notice: Ung\xC3\xBCltiger Kanaltyp.", "Notice: Server nicht gefunden.",
                       "Notice: Ung\xC3\xBCltiges CSRF-Token."}));
    // The three blanks were trimmed to an empty name, and the request went out all the same.
    EXPECT_EQ(requests().front().body, R"({"is_public":false,"name":"","template":"gaming"})");
}

// Points a new context at a port where nothing listens, so each job fails while connecting.
TEST_F(ServerJobs, NoConnection) {
    use_config(ServiceConfig{"https://127.0.0.1:" + std::to_string(testing_support::closed_port()),
                             std::chrono::milliseconds(1000)});
    request_discover(context_, kDemoSession);
    request_server_summary(context_, "s", kDemoSession);
    request_members(context_, "s", kDemoSession);
    request_create_server(context_, "x", "gaming", kDemoSession, kDemoCsrf, false);
    request_create_channel(context_, "s", "k", "text", kDemoSession, kDemoCsrf);
    request_create_invite(context_, "s", kDemoSession, kDemoCsrf);
    request_join_invite(context_, "x", kDemoSession, kDemoCsrf);
    request_join_public(context_, "s", kDemoSession, kDemoCsrf);
    request_leave_server(context_, "s", kDemoSession, kDemoCsrf);
    // Nine jobs give six texts: the first three are reads and stay silent. The parentheses matter,
    // as they select the constructor that repeats one text six times.
    EXPECT_EQ(result_texts(drain()), Strings(6, "Notice: Server nicht erreichbar."));
}

// The link is base, "/invite/" and code simply joined together, with nothing encoded or trimmed.
TEST(InviteLink, BaseCodeUnchanged) {
    EXPECT_EQ(invite_link("https://halvic.example", "inv-1"), "https://halvic.example/invite/inv-1");
    EXPECT_EQ(joined_server_text("Werkstatt"), "Server Werkstatt beigetreten.");
}

}  // namespace
}  // namespace halvic
