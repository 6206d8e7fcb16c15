/*
 * Runs the Python test service as a child process and talks to it over HTTPS with libcurl.
 * Construction starts the child and reads its two ports from the child's standard output; the URLs
 * used later are built from them. Both request and control go through https_request, which reports
 * a transport failure as status 0 with an error text. For control, that and any status from 400 up
 * become exceptions. Stopping begins by closing the child's standard input and runs from the
 * destructor as well as after a failed start.
 */
#include "support/local_service.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

#ifndef HALVIC_TEST_CA_DIR
#error "HALVIC_TEST_CA_DIR must name the folder made by scripts/make_test_ca.sh"
#endif
#ifndef HALVIC_SOURCE_DIR
#error "HALVIC_SOURCE_DIR must name the source tree"
#endif

extern char** environ;

namespace halvic::test {
namespace {

// The error text in start names the same 15 seconds, so the two change together.
constexpr auto kStartTimeout = std::chrono::seconds(15);

// The global setup has to come before other use of curl, and call_once makes concurrent first
// requests wait for it.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Curl may deliver a body in several pieces, so each one is appended. Returning a number other
// than the size received would make curl abort the transfer.
size_t append_body(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

size_t collect_header(char* data, size_t size, size_t count, void* user) {
  auto* headers = static_cast<HeaderList*>(user);
  std::string line(data, size * count);
  // A new status line starts a new response (redirects, 100-continue): keep the last.
  if (line.rfind("HTTP/", 0) == 0) {
    headers->clear();
    return size * count;
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  // Splits at the first colon, so the colons in a Location URL stay in the value. The blank line
  // that ends the headers has no colon and is skipped. Names keep the letter case they arrived in.
  const auto colon = line.find(':');
  if (colon != std::string::npos) {
    size_t value = colon + 1;
    while (value < line.size() && (line[value] == ' ' || line[value] == '\t')) ++value;
    headers->emplace_back(line.substr(0, colon), line.substr(value));
  }
  return size * count;
}

// Setting the descriptor to -1 makes a second call harmless; otherwise it could close a number
// that has since been reused.
void close_fd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// Waits up to `limit` for the child to end; true once it is reaped.
bool reap_within(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    // WNOHANG returns 0 while the child is still running. ECHILD means there is no such child left
    // to wait for, which counts as done. The check comes before the deadline test, so even a limit
    // of zero looks once.
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno == ECHILD)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

std::string test_ca_dir() { return HALVIC_TEST_CA_DIR; }
std::string test_ca_file() { return test_ca_dir() + "/ca.pem"; }

HttpReply https_request(const std::string& method, const std::string& url,
                        const HttpOptions& options) {
  init_curl_once();
  HttpReply reply;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    reply.error = "curl_easy_init failed";
    return reply;
  }
  const std::string ca = test_ca_file();
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : options.headers) {
    // "Name;" is curl's way of sending a header with an empty value.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    // The list copies the text, so the temporary line may go away. The list itself must last until
    // the transfer is over and is freed after it.
    headers = curl_slist_append(headers, line.c_str());
  }
  bool has_content_type = false;
  for (const auto& header : options.headers) {
    has_content_type = has_content_type || strcasecmp(header.first.c_str(), "Content-Type") == 0;
  }
  if (!has_content_type && method != "GET" && method != "HEAD") {
    // Keep curl from adding "Content-Type: application/x-www-form-urlencoded".
    headers = curl_slist_append(headers, "Content-Type:");
  }
  // Curl writes into this buffer during the transfer, so it has to outlive it. It may stay empty
  // on failure, in which case the general text for the error code is used.
  char errbuf[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
  // Clears the default certificate folder, so that the test CA file decides which servers are
  // accepted.
  curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, options.follow_redirects ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collect_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
  if (method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    // A HEAD reply has no body, and this tells curl not to wait for one. A custom request below
    // changes just the method word.
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  if (!options.body.empty() || (method != "GET" && method != "HEAD")) {
    // Curl keeps this pointer without copying, so options.body must stay unchanged until the
    // transfer ends. The size is given explicitly, which lets a body contain zero bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, options.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(options.body.size()));
  }
  const CURLcode rc = curl_easy_perform(curl);
  if (rc == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  } else {
    // Status 0 marks a failure in transport. Body and headers may still hold what arrived before
    // it.
    reply.status = 0;
    reply.error = errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc);
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return reply;
}

LocalService::LocalService() : LocalService(Options{}) {}

LocalService::LocalService(const Options& options) {
  try {
    start(options);
  } catch (...) {
    // The destructor does not run for an object whose constructor threw, so the child and the
    // pipes have to be released here.
    stop();
    throw;
  }
}

LocalService::~LocalService() { stop(); }

std::string LocalService::realtime_url() const {
  return "wss://127.0.0.1:" + std::to_string(port_) + "/ws";
}

void LocalService::start(const Options& options) {
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  // Close-on-exec keeps these ends out of other child processes. If one of them inherited the
  // write end of stdin, closing ours would no longer give the service an end of file.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    for (int fd : {in[0], in[1], out[0], out[1]}) {
      if (fd >= 0) ::close(fd);
    }
    throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
  }
  // Stored before anything below can throw, so that stop can close them.
  stdin_fd_ = in[1];
  stdout_fd_ = out[0];

  const std::string python = "/usr/bin/python3";
  // Port 0 lets the system pick a free port, which is why the real numbers have to be read back.
  std::vector<std::string> args = {
      python, std::string(HALVIC_SOURCE_DIR) + "/tests/service/service.py",
      "--host", "127.0.0.1", "--port", "0", "--cert-dir", test_ca_dir(),
      "--seed", options.seed, "--cert-name", options.cert};
  args.insert(args.end(), options.extra_args.begin(), options.extra_args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of args, so args must not change from here until the
  // spawn. The list has to end with a null pointer.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec on the target; the pipe ends themselves stay cloexec.
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, python.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  // The parent has just closed its copies of the child's ends; with the write end still open here,
  // a child that died early would not show as end of file. posix_spawn returns its error number
  // instead of setting errno.
  if (rc != 0) throw std::runtime_error(std::string("posix_spawn: ") + std::strerror(rc));
  pid_ = pid;

  // Read "port N" and "second_port N" lines until both are known.
  std::string buffer;
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  while (port_ == 0 || second_port_ == 0) {
    // Each wait gets just the time still left, so many small reads cannot stretch the total limit.
    // A poll that times out comes back to this check and throws.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      throw std::runtime_error("local service did not report its ports within 15 s");
    }
    pollfd p{stdout_fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    char chunk[256];
    const ssize_t n = ::read(stdout_fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("local service ended before reporting its ports");
    buffer.append(chunk, static_cast<size_t>(n));
    size_t nl;
    // Takes complete lines and leaves the rest in the buffer. If "port 40" and "123\n" arrive
    // separately, nothing is parsed until the newline is there, and the port is then 40123.
    while ((nl = buffer.find('\n')) != std::string::npos) {
      const std::string line = buffer.substr(0, nl);
      buffer.erase(0, nl + 1);
      // The key must start the line, so "second_port 5" does not match "port ". A line that does
      // not match gives 0 and leaves the port as it was.
      auto number_after = [&line](const std::string& key) {
        return line.rfind(key, 0) == 0 ? std::atoi(line.c_str() + key.size()) : 0;
      };
      if (int v = number_after("port "); v > 0) port_ = v;
      if (int v = number_after("second_port "); v > 0) second_port_ = v;
    }
  }
  base_url_ = "https://127.0.0.1:" + std::to_string(port_);
  second_origin_ = "https://127.0.0.2:" + std::to_string(second_port_);
}

// Can run more than once, since the descriptors and the pid are reset to -1. The waits are 3, 2
// and 5 seconds, so a child that will not end holds the caller for about 10 seconds at most.
void LocalService::stop() {
  // EOF on stdin asks the service to end; SIGTERM and SIGKILL follow if it does not.
  close_fd(stdin_fd_);
  if (pid_ > 0) {
    if (!reap_within(pid_, std::chrono::milliseconds(3000))) {
      ::kill(pid_, SIGTERM);
      if (!reap_within(pid_, std::chrono::milliseconds(2000))) {
        ::kill(pid_, SIGKILL);
        reap_within(pid_, std::chrono::milliseconds(5000));
      }
    }
    // The system may give this number to another process once the child is reaped, so a later call
    // must not signal it.
    pid_ = -1;
  }
  // Closed last, so the child can still write while it shuts down without hitting a broken pipe.
  close_fd(stdout_fd_);
}

std::string LocalService::control(const std::string& method, const std::string& path,
                                  const std::string& json_body) const {
  HttpOptions options;
  options.body = json_body;
  if (!json_body.empty()) options.headers.emplace_back("Content-Type", "application/json");
  // A short name is placed under the control path, so "requests" becomes "/_control/requests"; a
  // path with a leading slash is used as it is.
  const std::string full = path.rfind('/', 0) == 0 ? path : "/_control/" + path;
  HttpReply reply = https_request(method, base_url_ + full, options);
  if (reply.status == 0) {
    throw std::runtime_error("control " + full + ": " + reply.error);
  }
  if (reply.status >= 400) {
    throw std::runtime_error("control " + full + ": status " + std::to_string(reply.status) +
                             ": " + reply.body);
  }
  return reply.body;
}

// Returns failures in the reply instead of throwing, so tests can check for them. A full URL is
// used unchanged, which is how the second origin is reached, while a path is appended to the first
// origin and needs its leading slash.
HttpReply LocalService::request(const std::string& method, const std::string& path_or_url,
                                const HttpOptions& options) const {
  const bool absolute =
      path_or_url.rfind("https://", 0) == 0 || path_or_url.rfind("http://", 0) == 0;
  return https_request(method, absolute ? path_or_url : base_url_ + path_or_url, options);
}

}  // namespace halvic::test
