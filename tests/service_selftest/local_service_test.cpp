// The local test service and its C++ helper, over real HTTPS and WSS.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>

#include <cerrno>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "support/local_service.h"

namespace halvic::test {
namespace {

using nlohmann::json;

const HeaderList kDemoAuth = {{"Authorization", "Bearer demo-session-token"},
                              {"X-CSRF-Token", "demo-csrf-token"}};

// One service process is shared by the whole suite, because starting it costs a process launch.
// The reset before each test clears what earlier tests recorded, and the counts of exactly one
// request depend on it.
class LocalServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service_ = new LocalService(); }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }
  void SetUp() override {
    // The pointer stays null if the constructor threw while the suite was being set up; this stops
    // the test before it is used.
    ASSERT_NE(service_, nullptr);
    service_->reset();
  }

  // Reads back what the service recorded. Tests expect one entry after one request, so the control
  // calls must not appear in this list.
  static json requests() {
    return json::parse(service_->control("GET", "requests"))["requests"];
  }
  // Content-Type goes in after the given headers, so callers should not pass one of their own.
  static HttpOptions json_body(const std::string& body, HeaderList headers = {}) {
    HttpOptions o;
    o.headers = std::move(headers);
    o.headers.emplace_back("Content-Type", "application/json");
    o.body = body;
    return o;
  }

  static LocalService* service_;
};
LocalService* LocalServiceTest::service_ = nullptr;

TEST_F(LocalServiceTest, ReportsBothOrigins) {
  EXPECT_GT(service_->port(), 0);
  EXPECT_EQ(service_->base_url(), "https://127.0.0.1:" + std::to_string(service_->port()));
  EXPECT_EQ(service_->second_origin(),
            "https://127.0.0.2:" + std::to_string(service_->second_port()));
  EXPECT_EQ(service_->realtime_url(), "wss://127.0.0.1:" + std::to_string(service_->port()) + "/ws");
  // The second origin is the same service behind another host and port.
  const HttpReply r = service_->request("GET", service_->second_origin() + "/api/bootstrap");
  ASSERT_EQ(r.status, 200) << r.error;
  // The request went to the second address but is read back through the first, which shows that
  // both share one record.
  const json recorded = requests();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0]["origin"], service_->second_origin());
}

// Having no token is a normal answer with status 200, not a 401. Comparing parsed JSON keeps
// member order out of the check.
TEST_F(LocalServiceTest, BootstrapWithoutTokenIsNotAuthenticated) {
  const HttpReply r = service_->request("GET", "/api/bootstrap");
  ASSERT_EQ(r.status, 200) << r.error;
  EXPECT_EQ(json::parse(r.body), json::parse(R"({"authenticated":false,"registration_open":true})"));
}

TEST_F(LocalServiceTest, DemoLoginGivesTokensThatOpenTheWorkspace) {
  HttpReply r = service_->request(
      "POST", "/api/auth/login", json_body(R"({"password":"demo-passwort","username":"demo"})"));
  ASSERT_EQ(r.status, 200) << r.error << r.body;
  const json login = json::parse(r.body);
  ASSERT_TRUE(login["session_token"].is_string());
  ASSERT_TRUE(login["csrf_token"].is_string());

  // The bearer token alone is enough for this GET. The bootstrap reply then repeats the CSRF token
  // from the login, so a client can pick it up again from there.
  HttpOptions auth;
  auth.headers = {{"Authorization", "Bearer " + login["session_token"].get<std::string>()}};
  r = service_->request("GET", "/api/bootstrap", auth);
  ASSERT_EQ(r.status, 200);
  const json boot = json::parse(r.body);
  EXPECT_EQ(boot["authenticated"], true);
  EXPECT_EQ(boot["csrf_token"], login["csrf_token"]);
  EXPECT_EQ(boot["user"]["username"], "demo");
  EXPECT_EQ(boot["servers"].size(), 2u);

  // A wrong password gives 401 with a JSON error text, and status 401 shows that the transport
  // itself worked.
  r = service_->request("POST", "/api/auth/login",
                        json_body(R"({"password":"falsch","username":"demo"})"));
  EXPECT_EQ(r.status, 401);
  EXPECT_TRUE(json::parse(r.body)["error"].is_string());
}

// The service must record the request as it was sent: the query stays percent-encoded, so "%20y"
// is not turned into a space, and the path is kept apart from it.
TEST_F(LocalServiceTest, RecordsMethodQueryHeadersInOrderAndBody) {
  HttpOptions o;
  o.headers = {{"X-Halvic-Client", "native"},
               {"User-Agent", "HalvicNative/5.0.0"},
               {"Authorization", "Bearer demo-session-token"},
               {"X-CSRF-Token", "demo-csrf-token"},
               {"Content-Type", "application/json"}};
  o.body = R"({"content":"ä","attachments":[]})";
  const HttpReply r =
      service_->request("POST", "/api/channels/c-allgemein/messages?x=%20y", o);
  ASSERT_EQ(r.status, 200) << r.body;

  const json recorded = requests();
  ASSERT_EQ(recorded.size(), 1u);
  const json& q = recorded[0];
  EXPECT_EQ(q["method"], "POST");
  EXPECT_EQ(q["path"], "/api/channels/c-allgemein/messages");
  EXPECT_EQ(q["query"], "x=%20y");
  std::vector<std::string> names;
  // Host, Accept and Content-Length are added by curl, so they are left out and just the order of
  // the test's own headers is compared.
  for (const auto& h : q["headers"]) {
    const std::string name = h[0];
    if (name != "Host" && name != "Accept" && name != "Content-Length") names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"X-Halvic-Client", "User-Agent", "Authorization",
                                             "X-CSRF-Token", "Content-Type"}));
  // The size is in bytes, so the "ä" counts as two. The 16 Base64 characters compared next stand
  // for 12 bytes, which end at the quote that opens the content value, just before the "ä".
  EXPECT_EQ(q["body_size"], o.body.size());
  // {"content":"ä",... in Base64.
  EXPECT_EQ(q["body_b64"].get<std::string>().substr(0, 16), "eyJjb250ZW50Ijoi");
  EXPECT_GT(q["time"].get<double>(), 1.0e9);
}

// With times set to 1 the scripted answer serves one request. The second call reaches the normal
// route again and finds the four friends of the demo data.
TEST_F(LocalServiceTest, ScriptedAnswersOverrideTheRouteForTheirCount) {
  service_->script(
      R"({"method":"GET","path":"/api/friends","status":500,"body":"{\"error\":\"Kaputt.\"}","times":1})");
  HttpOptions auth;
  auth.headers = kDemoAuth;
  HttpReply r = service_->request("GET", "/api/friends", auth);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, R"({"error":"Kaputt."})");
  r = service_->request("GET", "/api/friends", auth);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(json::parse(r.body)["friends"].size(), 4u);
}

TEST_F(LocalServiceTest, FaultsShowAsTransportErrorsOrRedirects) {
  // The service drops the connection without a reply, which https_request reports as status 0 with
  // an error text.
  service_->control("POST", "fault", R"({"kind":"close","path":"/api/bootstrap"})");
  HttpReply r = service_->request("GET", "/api/bootstrap");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.error.empty());

  // The redirect itself is what the test wants to see, so it must not be followed; otherwise the
  // status would be that of the target.
  service_->control("POST", "fault", R"({"kind":"redirect_second","path":"/api/bootstrap"})");
  r = service_->request("GET", "/api/bootstrap");
  EXPECT_EQ(r.status, 302);
  bool found = false;
  for (const auto& [name, value] : r.headers) {
    if (name == "Location") {
      found = true;
      EXPECT_EQ(value, service_->second_origin() + "/api/bootstrap");
    }
  }
  EXPECT_TRUE(found);
}

// Starts a service of its own, because the certificate is chosen when the process starts. The
// chain is valid, so the failure has to come from the host name check, and the error names the
// host that did not match.
TEST(LocalServiceCertificates, WrongCertificateFailsTheHostCheck) {
  // Signed by the test CA, but for wrong.example only.
  LocalService::Options options;
  options.cert = "wrong";
  LocalService svc(options);
  const HttpReply r = svc.request("GET", "/api/bootstrap");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.error.find("127.0.0.1"), std::string::npos) << r.error;
}

// A WebSocket handshake done by hand over OpenSSL: the headers go out exactly in this
// order, and the first frame must be the service's "hello".
struct SslCloser {
  // One deleter serves both types. BIO_free_all releases the whole chain, including the SSL object
  // inside it, so that object is never freed separately.
  void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
  void operator()(BIO* b) const { BIO_free_all(b); }
};

// Returns "101" and fills frame when the upgrade succeeds, the status line when the service
// answers with another status, or a short text for the step that failed. Frame is written just
// before "101" is returned and is otherwise left as it was.
std::string ws_handshake(const LocalService& svc, const std::string& token, std::string* frame) {
  std::unique_ptr<SSL_CTX, SslCloser> ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx || SSL_CTX_load_verify_locations(ctx.get(), test_ca_file().c_str(), nullptr) != 1) {
    return "ca";
  }
  // An OpenSSL client does not verify the server by default, so without this line a bad
  // certificate would still connect.
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  std::unique_ptr<BIO, SslCloser> bio(BIO_new_ssl_connect(ctx.get()));
  SSL* ssl = nullptr;
  // The pointer belongs to the BIO and is borrowed to set the expected host, which has to happen
  // before the handshake.
  BIO_get_ssl(bio.get(), &ssl);
  SSL_set1_host(ssl, "127.0.0.1");
  const std::string host = "127.0.0.1:" + std::to_string(svc.port());
  BIO_set_conn_hostname(bio.get(), host.c_str());
  if (BIO_do_connect(bio.get()) != 1 || BIO_do_handshake(bio.get()) != 1) return "connect";
  const std::string request =
      "GET /ws?v=1 HTTP/1.1\r\n"
      "Host: " + host + "\r\n"
      "Connection: Upgrade\r\n"
      "Upgrade: websocket\r\n"
      "Sec-WebSocket-Version: 13\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
      "Authorization: Bearer " + token + "\r\n"
      "Origin: " + svc.base_url() + "\r\n"
      "X-Halvic-Client: native\r\n\r\n";
  if (BIO_write(bio.get(), request.data(), static_cast<int>(request.size())) <= 0) return "write";
  std::string in;
  char buf[4096];
  // Read the reply head, then (on 101) one complete server frame.
  for (int i = 0; i < 50; ++i) {
    const int n = BIO_read(bio.get(), buf, sizeof buf);
    if (n <= 0) break;
    in.append(buf, static_cast<size_t>(n));
    const auto head_end = in.find("\r\n\r\n");
    if (head_end == std::string::npos) continue;
    if (in.rfind("HTTP/1.1 101", 0) != 0) return in.substr(0, in.find("\r\n"));
    const std::string rest = in.substr(head_end + 4);
    if (rest.size() < 2) continue;
    // The low seven bits of the second byte give the payload length up to 125. The value 126 says
    // that the length is in the next two bytes, high byte first: 0x01 0x2C gives 300, with the
    // payload then starting at offset 4. Server frames carry no mask, so the payload can be copied
    // as it is.
    size_t len = static_cast<unsigned char>(rest[1]) & 0x7F;
    size_t offset = 2;
    if (len == 126) {
      if (rest.size() < 4) continue;
      len = (static_cast<size_t>(static_cast<unsigned char>(rest[2])) << 8) |
            static_cast<unsigned char>(rest[3]);
      offset = 4;
    }
    if (rest.size() < offset + len) continue;
    // 0x81 is the final-fragment bit together with the text opcode, so a fragmented or binary
    // first frame is rejected.
    if (static_cast<unsigned char>(rest[0]) != 0x81) return "not a final text frame";
    *frame = rest.substr(offset, len);
    return "101";
  }
  return "no complete reply: " + in.substr(0, 80);
}

TEST_F(LocalServiceTest, RealtimeHandshakeIsRecordedAndGreeted) {
  std::string frame;
  ASSERT_EQ(ws_handshake(*service_, "demo-session-token", &frame), "101");
  const json hello = json::parse(frame);
  EXPECT_EQ(hello["type"], "hello");
  EXPECT_TRUE(hello["voice_rooms"].is_object());

  // The handshake connection is already closed by now, so the listing has to include ended
  // connections too.
  const json conns = json::parse(service_->control("GET", "ws"))["connections"];
  ASSERT_EQ(conns.size(), 1u);
  EXPECT_EQ(conns[0]["user_id"], "u-demo");
  EXPECT_EQ(conns[0]["query"], "v=1");
  std::vector<std::string> names;
  for (const auto& h : conns[0]["headers"]) names.push_back(h[0]);
  // These are the last three headers of the handwritten request; comparing the tail shows that
  // their order was kept.
  const std::vector<std::string> tail(names.end() - 3, names.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"Authorization", "Origin", "X-Halvic-Client"}));

  std::string unused;
  // A bad token is refused with plain HTTP before any upgrade. The scripted 503 after it is given
  // despite a valid token, so scripts also apply to the WebSocket path.
  EXPECT_EQ(ws_handshake(*service_, "kein-token", &unused), "HTTP/1.1 401 Unauthorized");
  service_->script(R"({"path":"/ws","status":503,"body":"{}"})");
  EXPECT_EQ(ws_handshake(*service_, "demo-session-token", &unused),
            "HTTP/1.1 503 Service Unavailable");
}

TEST(LocalServiceLifetime, DestructorEndsTheProcess) {
  pid_t pid = -1;
  {
    LocalService::Options options;
    options.seed = "empty";
    LocalService svc(options);
    pid = svc.pid();
    ASSERT_GT(pid, 0);
    const HttpReply r = svc.request("GET", "/api/bootstrap");
    EXPECT_EQ(r.status, 200);
    // Signal 0 delivers nothing and just tests whether the process exists. A child that has ended
    // but was not waited for would still be found, so ESRCH below shows that the destructor also
    // reaped it.
    EXPECT_EQ(::kill(pid, 0), 0);
  }
  // Reaped by the destructor: the pid no longer names a process of ours.
  errno = 0;
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

}  // namespace
}  // namespace halvic::test
