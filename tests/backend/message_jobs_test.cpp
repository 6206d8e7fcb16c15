// The message jobs against the local test service: what goes over the wire, what comes
// back for every outcome, and the upload with real files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "backend/message_jobs.h"
#include "backend/shared_connections.h"
#include "backend/job_queue.h"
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

// Compared as a whole vector, so the order counts as much as the names: a header that is added,
// dropped or moved fails the upload tests. Content-Length is part of it even for the file that
// reports no size.
const Strings kUploadHeaders{"Host",         "Accept",      "X-Halvic-Client", "User-Agent",   "Authorization",
                             "X-CSRF-Token", "X-File-Name", "X-File-Mime",     "Content-Type", "Content-Length"};

// The umlaut is written as its UTF-8 bytes, so the comparison does not hang on how the compiler
// reads the source file. UploadReplies expects this same text for replies that are cut off,
// malformed or carry no usable attachment.
const std::string kInvalidUpload = "UploadFinished: Ung\xC3\xBCltige Upload-Antwort.";

// A folder of its own for the files a test uploads, removed afterwards.
class TempDir {
public:
    // The process id keeps test processes that run at the same time apart, and the counter keeps
    // several folders within one process apart. In process 4711 the first two end in
    // "halvic-upload-4711-0" and "halvic-upload-4711-1".
    TempDir() {
        path_ = std::filesystem::temp_directory_path() /
                ("halvic-upload-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        std::filesystem::create_directories(path_);
    }
    // Removal goes through the overload that reports by error code. A destructor is noexcept by
    // default, so an exception from remove_all would end the whole test program over a leftover
    // folder.
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // Creates the file or replaces one of the same name, and returns the full path to hand to
    // request_upload. Names are passed as raw bytes, which lets the tests use UTF-8, spaces and
    // leading dots.
    std::string write(const std::string& name, const std::string& bytes) const {
        const auto file = path_ / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the caller gets the path. With a named stream the bytes could still sit in its
        // buffer when the upload opens the file. Inserting a std::string writes its full length,
        // zero bytes included.
        std::ofstream(file, std::ios::binary) << bytes;
        return file.string();
    }
    std::string path() const { return path_.string(); }

private:
    // Shared by all instances and not atomic, so folders have to be created from one thread at a
    // time, as the tests here do.
    static inline int counter_ = 0;
    std::filesystem::path path_;
};

// Adds one helper to the service fixture. The tests call the request functions directly on the
// test thread, and go through queue_job where something else has to happen while the job is still
// running.
class MessageJobs : public ServiceTest {
protected:
    // Runs one job and turns its results into comparable text. With wait 0 it takes what drain()
    // gives once the job has returned; a number above 0 waits for that many results, which a job
    // needs when its answer comes from a follow-up request, as after a pin toggle.
    std::vector<std::string> run_and_describe(const std::function<void(JobContext)>& job, std::size_t wait = 0) {
        job(context_);
        return result_texts(wait ? wait_for(wait) : drain());
    }
};

// Sets just the id, url and name. The members left alone show up as null for kind, mime and size
// in the JSON expected by "send with attachments and reply".
HalvicAttachment bare_attachment() {
    HalvicAttachment a;
    a.id = "f-1";
    a.url = "/files/f-1/a.bin";
    a.name = "a.bin";
    return a;
}

// A table of calls with the exact request each one must put on the wire and the results it must
// hand back. A new request function gets a row here. Bodies are compared as text, so the key order
// (alphabetical) and the absence of spaces are part of the expectation.
TEST_F(MessageJobs, EveryRequestOnTheWireAndItsResult) {
    struct Case {
        const char* name;
        std::function<void(JobContext)> run;
        const char* method;
        const char* path;
        const char* query;
        Strings headers;
        std::optional<std::string> body;  // none: no body at all
        // An empty list is an expectation too: a successful send, edit, delete, reaction, vote or
        // read mark hands back nothing.
        Strings results;
    };
    // Has to be filled in before the table is built, because the lambda below captures it by value
    // at that moment. A later change to it would not reach the request.
    HalvicAttachment full = bare_attachment();
    full.size = 12;
    full.mime = "image/png";
    full.kind = "image";
    const Case cases[] = {
        {"first page", [](JobContext c) { request_messages(c, "c-verlauf", std::nullopt, kDemoSession); }, "GET",
         "/api/channels/c-verlauf/messages", "limit=60", kReadHeaders, std::nullopt,
         {"MessagesLoaded: c-verlauf n=60 has_more"}},
        {"older page before a negative time", [](JobContext c) { request_messages(c, "c-verlauf", -1234, kDemoSession); },
         "GET", "/api/channels/c-verlauf/messages", "limit=60&before=-1234", kReadHeaders, std::nullopt,
         {"MessagesLoaded: c-verlauf n=0 older"}},
        {"pins", [](JobContext c) { request_pins(c, "c-allgemein", kDemoSession); }, "GET",
         "/api/channels/c-allgemein/messages", "pinned=1", kReadHeaders, std::nullopt,
         {"PinsLoaded: c-allgemein [m-willkommen]"}},
        {"send plain",
         [](JobContext c) { request_send_message(c, "c-allgemein", "Hallo", {}, std::nullopt, kDemoSession, kDemoCsrf); },
         "POST", "/api/channels/c-allgemein/messages", "", kMutatingHeaders,
         R"({"attachments":[],"content":"Hallo"})", {}},
        {"send with attachments and reply",
         [full](JobContext c) {
             // Empty text goes along with two attachments, one with its optional members unset and
             // one with them set, so both forms appear in one body. Unset attachment members are
             // written as null, whereas a missing reply id leaves "reply_to_id" out entirely, as
             // the plain send shows.
             request_send_message(c, "c-allgemein", "", {bare_attachment(), full}, "m-plan", kDemoSession, kDemoCsrf);
         },
         "POST", "/api/channels/c-allgemein/messages", "", kMutatingHeaders,
         R"({"attachments":[{"id":"f-1","kind":null,"mime":null,"name":"a.bin","size":null,"url":"/files/f-1/a.bin"},)"
         R"({"id":"f-1","kind":"image","mime":"image/png","name":"a.bin","size":12,"url":"/files/f-1/a.bin"}],)"
         R"("content":"","reply_to_id":"m-plan"})",
         {}},
        {"poll",
         [](JobContext c) {
             // The spaces around the question must arrive unchanged, as must the space and line
             // break in the edit below. Search text, by contrast, is trimmed before it is sent.
             request_create_poll(c, "c-allgemein", " Wann? ", {"Freitag", "Samstag"}, true, kDemoSession, kDemoCsrf);
         },
         "POST", "/api/channels/c-allgemein/messages", "", kMutatingHeaders,
         R"({"content":"","poll":{"multi":true,"options":["Freitag","Samstag"],"question":" Wann? "}})", {}},
        {"edit", [](JobContext c) { request_edit_message(c, "m-bearbeitet", " neu\n", kDemoSession, kDemoCsrf); },
         "PATCH", "/api/messages/m-bearbeitet", "", kMutatingHeaders, R"({"content":" neu\n"})", {}},
        {"delete", [](JobContext c) { request_delete_message(c, "m-bearbeitet", kDemoSession, kDemoCsrf); }, "DELETE",
         "/api/messages/m-bearbeitet", "", kMutatingHeaders, "{}", {}},
        {"reaction",
         [](JobContext c) { request_toggle_reaction(c, "m-plan", "\xF0\x9F\x91\x8D", kDemoSession, kDemoCsrf); },
         "POST", "/api/messages/m-plan/reactions", "", kMutatingHeaders, "{\"emoji\":\"\xF0\x9F\x91\x8D\"}", {}},
        {"vote", [](JobContext c) { request_poll_vote(c, "m-umfrage", 2, kDemoSession, kDemoCsrf); }, "POST",
         "/api/messages/m-umfrage/poll-vote", "", kMutatingHeaders, R"({"option_index":2})", {}},
        {"mark read", [](JobContext c) { request_mark_read(c, "c-projekte", kDemoSession, kDemoCsrf); }, "POST",
         "/api/channels/c-projekte/read", "", kMutatingHeaders, "{}", {}},
        {"search in the server, trimmed and encoded",
         [](JobContext c) { request_search(c, " \tNachricht 130 ", "s-werkstatt", "c-verlauf", kDemoSession, 7); },
         "GET", "/api/search", "q=Nachricht%20130&server_id=s-werkstatt", kReadHeaders, std::nullopt,
         {"SearchLoaded #7: [m-verlauf-130]"}},
        {"search in a conversation",
         [](JobContext c) { request_search(c, "hallo", std::nullopt, "d-demo-mara", kDemoSession, 8); }, "GET",
         "/api/search", "q=hallo&channel_id=d-demo-mara", kReadHeaders, std::nullopt, {"SearchLoaded #8: [m-dm-1]"}},
        {"search without scope",
         [](JobContext c) { request_search(c, "\xC3\xA4/b~", std::nullopt, std::nullopt, kDemoSession, 9); }, "GET",
         "/api/search", "q=%C3%A4%2Fb~", kReadHeaders, std::nullopt, {"SearchLoaded #9: []"}},
        // Ids are encoded too: a slash or a "?" in one cannot reach another path or query.
        {"channel id encoded", [](JobContext c) { request_messages(c, "c x/\xC3\xA4?a=1", 5, kDemoSession); }, "GET",
         "/api/channels/c%20x%2F%C3%A4%3Fa%3D1/messages", "limit=60&before=5", kReadHeaders, std::nullopt, {}},
        {"message id encoded", [](JobContext c) { request_delete_message(c, "../m#1", kDemoSession, kDemoCsrf); },
         "DELETE", "/api/messages/..%2Fm%231", "", kMutatingHeaders, "{}",
         {"Notice: Nachricht nicht gefunden."}},
        {"scope ids encoded",
         [](JobContext c) { request_search(c, "x", "s&channel_id=c", std::nullopt, kDemoSession, 1); }, "GET",
         "/api/search", "q=x&server_id=s%26channel_id%3Dc", kReadHeaders, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each row with an empty request record; otherwise only_request() would find the
        // requests of earlier rows as well.
        control("POST", "/_control/reset", "{}");
        EXPECT_EQ(run_and_describe(c.run), c.results);
        const auto r = only_request();
        EXPECT_EQ(r.origin, base_url());
        EXPECT_EQ(r.method, c.method);
        EXPECT_EQ(r.path, c.path);
        // The query is compared in its encoded form. An id such as "s&channel_id=c" must arrive as
        // "s%26channel_id%3Dc", one value rather than a second parameter.
        EXPECT_EQ(r.query, c.query);
        EXPECT_EQ(r.header_names(), c.headers);
        EXPECT_EQ(r.header("Authorization"), "Bearer " + kDemoSession);
        // This checks just the value. Whether the token must be there at all is settled by the
        // header list compared above, so a read that sent one would fail there.
        if (r.header("X-CSRF-Token")) {
            EXPECT_EQ(r.header("X-CSRF-Token"), kDemoCsrf);
        }
        if (c.body) {
            EXPECT_EQ(r.header("Content-Type"), "application/json");
            EXPECT_EQ(r.body, *c.body);
        } else {
            EXPECT_EQ(r.body, "");
        }
    }
}

// The channel holds 130 messages and a page holds 60, so the walk gives 071 to 130, then 011 to
// 070, then the remaining 10. "has_more" is set on the first two pages and missing on the last.
TEST_F(MessageJobs, OlderPagesWalkBackThroughTheHistory) {
    request_messages(context_, "c-verlauf", std::nullopt, kDemoSession);
    auto results = drain();
    ASSERT_EQ(results.size(), 1u);
    // A copy, not a reference: results is assigned anew below while page stays in use, and a
    // reference into the old vector would dangle.
    auto page = results[0].as<JobResult::MessagesLoaded>();
    EXPECT_EQ(page.messages.front().id, "m-verlauf-071");  // reply order: oldest first
    EXPECT_EQ(page.messages.back().id, "m-verlauf-130");

    // The time of the oldest message held becomes the upper limit of the next page. The limit is
    // exclusive: the next page ends with 070, so 071 is not delivered twice.
    request_messages(context_, "c-verlauf", page.messages.front().created_at, kDemoSession);
    results = drain();
    ASSERT_EQ(results.size(), 1u);
    page = results[0].as<JobResult::MessagesLoaded>();
    EXPECT_EQ(testing_support::result_text(results[0]), "MessagesLoaded: c-verlauf n=60 older has_more");
    EXPECT_EQ(page.messages.back().id, "m-verlauf-070");

    request_messages(context_, "c-verlauf", page.messages.front().created_at, kDemoSession);
    EXPECT_EQ(result_texts(drain()), (Strings{"MessagesLoaded: c-verlauf n=10 older"}));
}

// Sends one body to all three readers. A missing list counts as empty, and unknown members are
// ignored. A list that is null, given twice or holds a wrong element, text after the JSON, or no
// JSON at all makes the reader deliver nothing, not even an empty result.
TEST_F(MessageJobs, ReplyShapesOfTheReads) {
    struct Case {
        const char* body;
        const char* page;    // what the page request gives, "" for nothing
        const char* pins;
        const char* search;
    };
    // Page and pins read "messages" while search reads "results", so the rows about a broken list
    // carry both keys with the same defect. Otherwise one of the readers would see a merely
    // missing list and answer with an empty result.
    const Case cases[] = {
        {"{}", "MessagesLoaded: c-x n=0", "PinsLoaded: c-x []", "SearchLoaded #1: []"},
        {"  {}\n", "MessagesLoaded: c-x n=0", "PinsLoaded: c-x []", "SearchLoaded #1: []"},
        {R"({"has_more":true,"messages":[],"results":[],"extra":{"a":[1]}})", "MessagesLoaded: c-x n=0 has_more",
         "PinsLoaded: c-x []", "SearchLoaded #1: []"},
        {R"({"messages":null,"results":null})", "", "", ""},
        {R"({"messages":[],"messages":[],"results":[],"results":[]})", "", "", ""},
        {R"({"messages":[{"id":5}],"results":[{"id":5}]})", "", "", ""},
        {"{} x", "", "", ""},
        {"<html></html>", "", "", ""},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        script({{"path", "/api/channels/c-x/messages?limit=60"}, {"status", 200}, {"body", c.body}});
        script({{"path", "/api/channels/c-x/messages?pinned=1"}, {"status", 200}, {"body", c.body}});
        script({{"path", "/api/search*"}, {"status", 200}, {"body", c.body}});
        request_messages(context_, "c-x", std::nullopt, kDemoSession);
        request_pins(context_, "c-x", kDemoSession);
        request_search(context_, "x", std::nullopt, std::nullopt, kDemoSession, 1);
        Strings expected;
        // The order follows the three calls above, since results are compared in the order they
        // arrive. An empty string stands for "no result" and is skipped rather than expected as a
        // blank entry.
        for (const char* r : {c.page, c.pins, c.search}) {
            if (*r) expected.push_back(r);
        }
        EXPECT_EQ(result_texts(drain()), expected);
    }
    // The page envelope in array form: "has_more" first.
    script({{"path", "/api/channels/c-x/messages?limit=60"}, {"status", 200}, {"body", "[true,[]]"}});
    request_messages(context_, "c-x", std::nullopt, kDemoSession);
    EXPECT_EQ(result_texts(drain()), (Strings{"MessagesLoaded: c-x n=0 has_more"}));
}

// A blank query still gets an answer, an empty hit list under its own number, so a caller waiting
// for #42 is not left without one. Blank includes Unicode spaces, not just the ASCII ones.
TEST_F(MessageJobs, BlankSearchAnswersAtOnceWithoutARequest) {
    for (const char* blank : {"", "   ", "\t\n", "\xE2\x80\x83\xC2\xA0"}) {  // em space, no-break space
        request_search(context_, blank, "s-werkstatt", std::nullopt, kDemoSession, 42);
    }
    EXPECT_EQ(result_texts(drain()), Strings(4, "SearchLoaded #42: []"));
    EXPECT_TRUE(requests().empty());
}

// A late answer to an older query is told apart by its number.
TEST_F(MessageJobs, SearchesCarryTheirNumberBackWhateverOrderTheyFinish) {
    // The delay is tied to this one query text, so the second search is not slowed. It answers
    // while the first is still held for 600 ms, which reverses the order of the results.
    control("POST", "/_control/fault",
            R"({"kind":"slow","path":"/api/search?q=Willkommen&server_id=s-werkstatt","delay_ms":600})");
    // Queued rather than called directly: a direct call would return only after the slow reply,
    // and the two searches could never overlap.
    queue_job(JobLane::Requests, context_, request_search, std::string("Willkommen"),
              std::optional<std::string>("s-werkstatt"), std::optional<std::string>(), testing_support::kDemoSession,
              std::uint64_t{1});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    queue_job(JobLane::Requests, context_, request_search, std::string("Plan"),
              std::optional<std::string>("s-werkstatt"), std::optional<std::string>(), testing_support::kDemoSession,
              std::uint64_t{2});
    // Results come in order of completion, so #2 stands before #1. Sorting them here would hide
    // exactly what the test is about.
    EXPECT_EQ(result_texts(wait_for(2)), (Strings{"SearchLoaded #2: [m-plan]", "SearchLoaded #1: [m-willkommen]"}));
}

// A toggle is two requests: the change itself and, if it succeeded, a fresh read of the channel's
// pins, whose result is the one delivered. The second one carries the read headers, without the
// token needed for changes.
TEST_F(MessageJobs, PinToggleRereadsThePinsOnlyAfterSuccess) {
    EXPECT_EQ(run_and_describe(
                  [](JobContext c) { request_toggle_pin(c, "m-plan", "c-allgemein", kDemoSession, kDemoCsrf); }, 1),
              (Strings{"PinsLoaded: c-allgemein [m-willkommen,m-plan]"}));
    auto all = requests();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].method + " " + all[0].path, "POST /api/messages/m-plan/pin");
    EXPECT_EQ(all[1].method + " " + all[1].path + "?" + all[1].query, "GET /api/channels/c-allgemein/messages?pinned=1");
    EXPECT_EQ(all[1].header_names(), kReadHeaders);

    control("POST", "/_control/reset", "{}");
    EXPECT_EQ(run_and_describe(
                  [](JobContext c) { request_toggle_pin(c, "m-fehlt", "c-allgemein", kDemoSession, kDemoCsrf); }, 0),
              Strings{});
    // Gives a reread that was started by mistake time to reach the service. Without the pause the
    // count could be 1 simply because the second request was still on its way.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(requests().size(), 1u);
}

// Runs 11 jobs against 3 kinds of failure, 33 combinations. Sending, polls, editing and deleting
// report the failure; reads, pins, reactions, votes and read marks stay silent.
TEST_F(MessageJobs, FailuresAreNoticesOnlyForSendingEditingDeletingAndPolls) {
    struct Case {
        const char* name;
        // The reads end in "*" because their address goes on with a query string; the changes have
        // none and are matched exactly.
        const char* path;
        std::function<void(JobContext)> run;
        bool notice;
    };
    const Case cases[] = {
        {"page", "/api/channels/c-allgemein/messages*",
         [](JobContext c) { request_messages(c, "c-allgemein", std::nullopt, kDemoSession); }, false},
        {"pins", "/api/channels/c-allgemein/messages*", [](JobContext c) { request_pins(c, "c-allgemein", kDemoSession); },
         false},
        {"search", "/api/search*",
         [](JobContext c) { request_search(c, "x", std::nullopt, std::nullopt, kDemoSession, 1); }, false},
        {"send", "/api/channels/c-allgemein/messages",
         [](JobContext c) { request_send_message(c, "c-allgemein", "x", {}, std::nullopt, kDemoSession, kDemoCsrf); },
         true},
        {"poll", "/api/channels/c-allgemein/messages",
         [](JobContext c) { request_create_poll(c, "c-allgemein", "q", {"a", "b"}, false, kDemoSession, kDemoCsrf); },
         true},
        {"edit", "/api/messages/m-plan",
         [](JobContext c) { request_edit_message(c, "m-plan", "x", kDemoSession, kDemoCsrf); }, true},
        {"delete", "/api/messages/m-plan",
         [](JobContext c) { request_delete_message(c, "m-plan", kDemoSession, kDemoCsrf); }, true},
        {"pin", "/api/messages/m-plan/pin",
         [](JobContext c) { request_toggle_pin(c, "m-plan", "c-allgemein", kDemoSession, kDemoCsrf); }, false},
        {"reaction", "/api/messages/m-plan/reactions",
         [](JobContext c) { request_toggle_reaction(c, "m-plan", "x", kDemoSession, kDemoCsrf); }, false},
        {"vote", "/api/messages/m-umfrage/poll-vote",
         [](JobContext c) { request_poll_vote(c, "m-umfrage", 0, kDemoSession, kDemoCsrf); }, false},
        {"mark read", "/api/channels/c-allgemein/read",
         [](JobContext c) { request_mark_read(c, "c-allgemein", kDemoSession, kDemoCsrf); }, false},
    };
    struct Fault {
        const char* name;
        const char* fault_kind;
        const char* notice;
    };
    // One row per source of the text: the service's own "error" member is passed on word for word,
    // a reply without one gives the general refusal, and no reply at all gives the unreachable
    // message.
    const Fault faults[] = {
        {"error member", "error500", "Notice: Wartung."},
        {"HTML page", "html", "Notice: Anfrage vom Server abgelehnt."},
        {"closed without reply", "close", "Notice: Server nicht erreichbar."},
    };
    // Each request on a connection of its own: a read whose reused connection breaks
    // before the reply is sent once more by libcurl, which is not what this shows.
    set_connection_sharing(false);
    for (const Fault& f : faults) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(f.name) + " / " + c.name);
            control("POST", "/_control/reset", "{}");
            json::Value fault{{"kind", f.fault_kind}, {"path", c.path}, {"error", "Wartung."}};
            control("POST", "/_control/fault", fault.dump());
            c.run(context_);
            EXPECT_EQ(result_texts(wait_for(0, std::chrono::milliseconds(50))),
                      c.notice ? Strings{f.notice} : Strings{});
            // Exactly one also rules out a silent second attempt: a failed send that was repeated
            // could post the message twice.
            EXPECT_EQ(requests().size(), 1u);  // no pins after a failed pin toggle either
        }
    }
    // The setting takes no context and outlasts this test, so it must be put back. Keep to EXPECT
    // in the loop above: a failing ASSERT returns from the function at once and would leave
    // sharing off for the tests that follow.
    set_connection_sharing(true);
}

// Three refusals with different causes: someone else's message, a text of nothing but a space
// without attachments, and a wrong token. The reason is handed on unchanged behind "Notice: ", in
// the order of the calls.
TEST_F(MessageJobs, TheServiceOwnRefusalsReachTheUser) {
    request_edit_message(context_, "m-willkommen", "x", kDemoSession, kDemoCsrf);  // mara's message
    request_send_message(context_, "c-allgemein", " ", {}, std::nullopt, kDemoSession, kDemoCsrf);
    request_delete_message(context_, "m-plan", kDemoSession, "falsch");
    EXPECT_EQ(result_texts(drain()), (Strings{"Notice: Nur eigene Nachrichten.", "Notice: Nachricht ist leer.",
                                              "Notice: Ung\xC3\xBCltiges CSRF-Token."}));
}

TEST_F(MessageJobs, NoConnection) {
    // Nothing listens on this port, so each connection attempt fails. The limit of one second
    // keeps the twelve calls below short even if an attempt were to hang.
    use_config(ServiceConfig{"https://127.0.0.1:" + std::to_string(testing_support::closed_port()),
                             std::chrono::milliseconds(1000)});
    TempDir dir;
    // Must exist and have content: an upload reports a missing or empty file with a different
    // text, and the test would then not show the connection failure.
    const std::string file = dir.write("a.txt", "abc");
    request_messages(context_, "c", std::nullopt, kDemoSession);
    request_pins(context_, "c", kDemoSession);
    request_search(context_, "x", std::nullopt, std::nullopt, kDemoSession, 1);
    request_send_message(context_, "c", "x", {}, std::nullopt, kDemoSession, kDemoCsrf);
    request_create_poll(context_, "c", "q", {"a", "b"}, false, kDemoSession, kDemoCsrf);
    request_edit_message(context_, "m", "x", kDemoSession, kDemoCsrf);
    request_delete_message(context_, "m", kDemoSession, kDemoCsrf);
    request_toggle_pin(context_, "m", "c", kDemoSession, kDemoCsrf);
    request_toggle_reaction(context_, "m", "x", kDemoSession, kDemoCsrf);
    request_poll_vote(context_, "m", 0, kDemoSession, kDemoCsrf);
    request_mark_read(context_, "c", kDemoSession, kDemoCsrf);
    request_upload(context_, file, kDemoSession, kDemoCsrf);
    const std::string down = "Notice: Server nicht erreichbar.";
    // Twelve calls but five results: four notices from send, poll, edit and delete, then the
    // upload. Its failure comes as UploadFinished rather than as a notice.
    EXPECT_EQ(result_texts(wait_for(5)),
              (Strings{down, down, down, down, "UploadFinished: Server nicht erreichbar."}));
}

// --------------------------------------------------------------------------- upload

TEST_F(MessageJobs, UploadSendsTheFileWithItsNameAndType) {
    TempDir dir;
    // The length is given because the bytes contain zeros. Built from the literal alone, the
    // string would end at the first zero, after 8 of the 17 bytes, and the test would no longer
    // show that binary content survives.
    std::string bytes("\x89PNG\r\n\x1A\n\0\0binary\xFF", 17);
    struct Case {
        const char* file_name;
        const char* sent_name;
        const char* mime;
    };
    // The header carries the name percent-encoded, with dots and letters left as they are:
    // "a+b&c=d.m4a" becomes "a%2Bb%26c%3Dd.m4a". One literal is split after \x9C because the "b"
    // that follows is a hex digit and would be taken into the escape.
    const Case cases[] = {
        {"Mein Bild.JPG", "Mein%20Bild.JPG", "image/jpeg"},
        {"archiv.tar.gz", "archiv.tar.gz", "application/octet-stream"},
        {"\xC3\x9C" "bersicht (1).pdf", "%C3%9Cbersicht%20%281%29.pdf", "application/pdf"},
        {".hidden", ".hidden", "application/octet-stream"},
        {"a+b&c=d.m4a", "a%2Bb%26c%3Dd.m4a", "audio/mpeg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file_name);
        control("POST", "/_control/reset", "{}");
        const std::string path = dir.write(c.file_name, bytes);
        request_upload(context_, path, kDemoSession, kDemoCsrf);
        const auto results = drain();
        ASSERT_EQ(results.size(), 1u);
        const auto& outcome = results[0].as<JobResult::UploadFinished>().outcome;
        // Must be an ASSERT: the lines below reach into the attachment, which a failed outcome
        // does not have.
        ASSERT_TRUE(outcome.ok()) << outcome.error();
        EXPECT_EQ(outcome->name, c.file_name);  // the service decodes the header
        EXPECT_EQ(outcome->mime, c.mime);
        EXPECT_EQ(outcome->size, bytes.size());
        EXPECT_FALSE(outcome->id.empty());

        const auto r = only_request();
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path, "/api/upload");
        EXPECT_EQ(r.header_names(), kUploadHeaders);
        EXPECT_EQ(r.header("Authorization"), "Bearer " + kDemoSession);
        EXPECT_EQ(r.header("X-CSRF-Token"), kDemoCsrf);
        EXPECT_EQ(r.header("X-File-Name"), c.sent_name);
        EXPECT_EQ(r.header("X-File-Mime"), c.mime);
        EXPECT_EQ(r.header("Content-Type"), c.mime);
        EXPECT_EQ(r.header("Content-Length"), std::to_string(bytes.size()));
        EXPECT_EQ(r.body, bytes);
    }
}

// Each of these ends before anything is sent. An empty file has its own message; a folder, a
// missing file and an empty path share the one for unreadable files.
TEST_F(MessageJobs, UploadOfFilesThatCannotBeSent) {
    TempDir dir;
    const std::string unreadable = "UploadFinished: Datei konnte nicht gelesen werden.";
    struct Case {
        const char* name;
        std::string path;
        std::string result;
    };
    const Case cases[] = {
        {"empty file", dir.write("leer.txt", ""), "UploadFinished: Datei ist leer."},
        {"missing file", dir.path() + "/fehlt.png", unreadable},
        {"a folder", dir.path(), unreadable},
        {"empty path", "", unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        request_upload(context_, c.path, kDemoSession, kDemoCsrf);
        EXPECT_EQ(result_texts(drain()), (Strings{c.result}));
    }
    // One check after the loop covers all four cases, because the request record is not reset
    // between them.
    EXPECT_TRUE(requests().empty());
}

// The file is read while it is sent: one that shrinks under way cannot be sent whole.
TEST_F(MessageJobs, UploadOfAFileThatShrinksWhileSent) {
    TempDir dir;
    const std::string path = dir.path() + "/gross.bin";
    {
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        // 200 << 20 is 209,715,200 bytes. Setting the length without writing gives a file that
        // reads as zeros and is big enough for the upload to be still running when it is cut.
        ASSERT_EQ(::ftruncate(fd, 200 << 20), 0);  // sparse: takes no disk
        ::close(fd);
    }
    // On a worker, so that this thread is free to shorten the file meanwhile. Called directly,
    // request_upload would return only after the transfer was over.
    queue_job(JobLane::Transfers, context_, request_upload, path, testing_support::kDemoSession,
              testing_support::kDemoCsrf);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // far shorter than sending 200 MB
    // Leaves 1 MB of the 200 MB the upload started with. The expected text blames the file and not
    // the server, so the failed read must not end up as a connection error.
    ASSERT_EQ(::truncate(path.c_str(), 1 << 20), 0);
    EXPECT_EQ(result_texts(wait_for(1)), (Strings{"UploadFinished: Datei konnte nicht gelesen werden."}));
}

// A pseudo file reports 0 bytes but has content: it is read whole, then sent.
TEST_F(MessageJobs, UploadOfAFileOfUnknownSize) {
    // Relies on Linux's /proc. As the job runs in this process, the file describes the test
    // program itself.
    request_upload(context_, "/proc/self/status", kDemoSession, kDemoCsrf);
    EXPECT_EQ(result_texts(drain()), (Strings{"UploadFinished: file status"}));
    const auto r = only_request();
    // The same header list as for an ordinary file, Content-Length included: the length is known
    // by then because the content was read in full first.
    EXPECT_EQ(r.header_names(), kUploadHeaders);
    EXPECT_EQ(r.header("Content-Type"), "application/octet-stream");
    ASSERT_TRUE(r.body);
    // "Name:" is a field of that status file, so finding it shows that real content was sent and
    // not the 0 bytes the file claims to have.
    EXPECT_NE(r.body->find("Name:"), std::string::npos);
}

// What an upload makes of each reply. Success needs a complete attachment and nothing after it;
// status 201 counts as well as 200. A refusal shows the service's "error" text if there is one and
// the general text otherwise.
TEST_F(MessageJobs, UploadReplies) {
    TempDir dir;
    const std::string file = dir.write("x.png", "12345");
    // 2 << 20 is 2,097,152 characters. The reply built from it is valid JSON with a proper
    // attachment, so its size is the one reason left for rejecting it.
    const std::string big_name(2 << 20, 'a');
    struct Case {
        const char* name;
        json::Value script;  // without the path
        std::string result;
    };
    const Case cases[] = {
        {"empty object", {{"status", 200}, {"body", "{}"}}, kInvalidUpload},
        {"not JSON", {{"status", 200}, {"body", "Gespeichert"}}, kInvalidUpload},
        {"file not an attachment", {{"status", 200}, {"body", R"({"file":{"id":1}})"}}, kInvalidUpload},
        {"text after the reply",
         {{"status", 200}, {"body", R"({"file":{"id":"f","url":"/u","name":"n"}} {})"}}, kInvalidUpload},
        {"array form", {{"status", 201}, {"body", R"([{"id":"f","url":"/u","name":"n"}])"}}, "UploadFinished: file n"},
        {"redirect is not followed", {{"status", 307}, {"redirect", json::Value::array({"/api/upload2"})}},
         kInvalidUpload},
        // Larger than any real reply: cut off rather than held.
        {"huge reply",
         {{"status", 200}, {"body", R"({"file":{"id":"f","url":"/u","name":")" + big_name + R"("}})"}},
         kInvalidUpload},
        {"refused with error", {{"status", 413}, {"body", R"({"error":"Datei zu gro\u00df."})"}},
         "UploadFinished: Datei zu gro\xC3\x9F."},
        {"refused with HTML", {{"status", 502}, {"body", "<html></html>"}},
         "UploadFinished: Anfrage vom Server abgelehnt."},
        {"closed without reply", {{"close_without_reply", true}}, "UploadFinished: Server nicht erreichbar."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The table is const, so the path is added to a copy. It is the same for all rows and
        // therefore not repeated in them.
        json::Value s = c.script;
        s["path"] = "/api/upload";
        script(s);
        request_upload(context_, file, kDemoSession, kDemoCsrf);
        EXPECT_EQ(result_texts(drain()), (Strings{c.result}));
    }
}

// The reply is held for 3 seconds while the limit is 1 second. The user sees the same text as for
// a server that cannot be reached.
TEST_F(MessageJobs, UploadTimesOut) {
    use_config(ServiceConfig{base_url(), std::chrono::milliseconds(1000)});
    TempDir dir;
    const std::string file = dir.write("x.png", "12345");
    control("POST", "/_control/fault", R"({"kind":"slow","path":"/api/upload","delay_ms":3000})");
    const auto start = std::chrono::steady_clock::now();
    request_upload(context_, file, kDemoSession, kDemoCsrf);
    // Measured right after the call and before drain(). Staying under 3 seconds shows that the job
    // gave up by itself instead of waiting for the late reply.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(result_texts(drain()), (Strings{"UploadFinished: Server nicht erreichbar."}));
}

// The type comes from what follows the last dot, and only if something stands before that dot:
// "..png" is an image, while ".png" is a hidden file without an extension. Anything not in the
// known list, SVG included, is sent as application/octet-stream.
TEST(UploadMimeType, FromTheExtensionWithAsciiCaseIgnored) {
    struct Case {
        const char* name;
        const char* mime;
    };
    // "a.png " keeps its trailing space and so does not match. The bytes C4 B0 are U+0130, which
    // Unicode rules would lower to a form of "i"; here they must stay as they are, so this name is
    // no GIF.
    const Case cases[] = {
        {"a.png", "image/png"},         {"A.PNG", "image/png"},          {"a.jpg", "image/jpeg"},
        {"a.JpEg", "image/jpeg"},       {"a.jfif", "image/jpeg"},        {"a.gif", "image/gif"},
        {"a.webp", "image/webp"},       {"a.pdf", "application/pdf"},    {"a.mp4", "video/mp4"},
        {"a.MOV", "video/mp4"},         {"a.mp3", "audio/mpeg"},         {"a.wav", "audio/mpeg"},
        {"a.ogg", "audio/mpeg"},        {"a.m4a", "audio/mpeg"},         {"b.tar.gz", "application/octet-stream"},
        {"foto.png.exe", "application/octet-stream"},                    {"..png", "image/png"},
        {".png", "application/octet-stream"},                            {"png", "application/octet-stream"},
        {"a.", "application/octet-stream"},                              {"a.png ", "application/octet-stream"},
        {"a.svg", "application/octet-stream"},                           {"", "application/octet-stream"},
        // Only A-Z is lowered: a dotless capital I is no "i".
        {"a.G\xC4\xB0" "F", "application/octet-stream"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(upload_mime_type(c.name), c.mime) << c.name;
    }
}

// The name is what follows the last slash, with "anhang.bin" standing in when nothing does. Bytes
// that are not valid UTF-8 are each replaced by U+FFFD (EF BF BD) rather than making the upload
// fail.
TEST(UploadFileName, LastComponentAsValidText) {
    struct Case {
        const char* path;
        const char* name;
    };
    // The number of replacement characters is fixed too. E2 82 is the start of a valid sequence
    // and counts as one error. C0 can never start one, so C0 AF gives two, and ED may not be
    // followed by A0, so ED A0 80 gives three.
    const Case cases[] = {
        {"/tmp/a/Bild.png", "Bild.png"},
        {"Bild.png", "Bild.png"},
        {"/tmp/Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80.txt", "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80.txt"},
        {"/", "anhang.bin"},
        {"", "anhang.bin"},
        {"/tmp/ordner/", "anhang.bin"},
        {"/tmp/\xFF" "a.png", "\xEF\xBF\xBD" "a.png"},
        {"/tmp/\xC0\xAF.png", "\xEF\xBF\xBD\xEF\xBF\xBD.png"},           // overlong "/"
        {"/tmp/\xE2\x82.png", "\xEF\xBF\xBD.png"},                        // cut-off sequence: one error
        {"/tmp/\xED\xA0\x80.png", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.png"},  // a surrogate
    };
    for (const Case& c : cases) {
        EXPECT_EQ(upload_file_name(c.path), c.name) << c.path;
    }
}

// Inner spaces are kept and become "%20", not "+". With both ids given the server wins and the
// channel is dropped. A query that is blank after trimming has no path at all, which matches the
// blank searches above that send nothing.
TEST(SearchPath, TrimmedEncodedAndScoped) {
    EXPECT_EQ(search_path("  a b  ", std::nullopt, std::nullopt), "/api/search?q=a%20b");
    EXPECT_EQ(search_path("a", "s", "c"), "/api/search?q=a&server_id=s");
    EXPECT_EQ(search_path("a", std::nullopt, "c"), "/api/search?q=a&channel_id=c");
    EXPECT_EQ(search_path(" \xE3\x80\x80 ", "s", std::nullopt), std::nullopt);  // ideographic space
}

}  // namespace
}  // namespace halvic
