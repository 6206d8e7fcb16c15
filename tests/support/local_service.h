// The local test service (tests/service/service.py) as a child process of a test.
//
//   halvic::test::LocalService svc;                 // starts it, waits for its ports
//   svc.base_url();                                 // "https://127.0.0.1:N"
//   svc.control("POST", "reset");                   // /_control/reset
//   auto reply = svc.request("GET", "/api/bootstrap");
//
// The service presents certificates of the local test CA (HALVIC_TEST_CA_DIR); the
// small HTTPS client here trusts that CA only. Test code only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace halvic::test {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpReply {
  long status = 0;          // 0 when the request failed before any reply
  std::string error;        // transport error text, empty on a reply
  HeaderList headers;       // reply headers in arrival order (of the last response)
  std::string body;
};

struct HttpOptions {
  HeaderList headers;       // sent in this order
  std::string body;         // sent as is; a request with a body sends no default Content-Type
  bool follow_redirects = false;
  std::chrono::milliseconds timeout{30000};
};

// Folder holding ca.pem, server.pem, wrong.pem and their keys.
std::string test_ca_dir();
// The test CA's certificate (test_ca_dir() + "/ca.pem").
std::string test_ca_file();

// One blocking HTTPS request that trusts only the test CA.
HttpReply https_request(const std::string& method, const std::string& url,
                        const HttpOptions& options = {});

class LocalService {
 public:
  struct Options {
    std::string seed = "default";   // "default" or "empty"
    std::string cert = "server";    // "server", or "wrong" (DNS:wrong.example only)
    std::vector<std::string> extra_args;
  };

  // Starts the service and waits up to 15 s for its ports; throws std::runtime_error
  // when it does not come up (the test then fails with that text).
  LocalService();
  explicit LocalService(const Options& options);
  // Ends the process (stdin closed, then SIGTERM, then SIGKILL) and reaps it.
  ~LocalService();

  LocalService(const LocalService&) = delete;
  LocalService& operator=(const LocalService&) = delete;

  const std::string& base_url() const { return base_url_; }          // https://127.0.0.1:N
  const std::string& second_origin() const { return second_origin_; }  // https://127.0.0.2:M
  int port() const { return port_; }
  int second_port() const { return second_port_; }
  std::string realtime_url() const;                                  // wss://127.0.0.1:N/ws
  pid_t pid() const { return pid_; }

  // A control call. `path` is relative to /_control/ ("requests", "ws/push") unless it
  // begins with "/". Returns the reply body; throws std::runtime_error on a transport
  // error or a status of 400 or above.
  std::string control(const std::string& method, const std::string& path,
                      const std::string& json_body = "") const;
  void reset() const { control("POST", "reset"); }
  // Adds one scripted answer (the JSON of POST /_control/script).
  void script(const std::string& json) const { control("POST", "script", json); }

  // A request to the service: `path_or_url` is a path on base_url() or an absolute URL.
  HttpReply request(const std::string& method, const std::string& path_or_url,
                    const HttpOptions& options = {}) const;

 private:
  void start(const Options& options);
  void stop();

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  int port_ = 0;
  int second_port_ = 0;
  std::string base_url_;
  std::string second_origin_;
};

}  // namespace halvic::test
