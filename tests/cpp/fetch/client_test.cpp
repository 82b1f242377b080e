// The fetch against a scripted server on the loopback interface, with limits short enough to
// watch each deadline pass.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <variant>

#include "fetch/fetch.h"

namespace vt::fetch {
namespace {

using namespace std::chrono_literals;

// Accepts connections one after another; answers each request with `reply`, then keeps the
// connection open without a word until the server is destroyed.
class ScriptedServer {
 public:
  explicit ScriptedServer(std::string reply) : reply_(std::move(reply)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 8);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedServer() {
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }
  std::string url(const char* path = "/spec.json") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::string last_request() const {
    std::lock_guard lock(mutex_);
    return request_;
  }

 private:
  void serve() {
    while (!stop_) {
      int connection = ::accept(listener_, nullptr, nullptr);
      if (connection < 0) return;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      {
        std::lock_guard lock(mutex_);
        request_ = request;
      }
      if (!reply_.empty()) ::send(connection, reply_.data(), reply_.size(), MSG_NOSIGNAL);
      while (!stop_) std::this_thread::sleep_for(10ms);
      ::close(connection);
    }
  }

  std::string reply_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::string request_;
  std::thread thread_;
};

FetchLimits short_limits() {
  FetchLimits limits;
  limits.head_timeout = 400ms;
  limits.body_timeout = 400ms;
  return limits;
}

FetchError fetch_error(const std::string& url, const FetchLimits& limits) {
  auto outcome = fetch_text(url, ProxyEnvironment{}, limits);
  EXPECT_FALSE(outcome.ok());
  if (outcome.ok()) return FetchError{};
  return outcome.error();
}

TEST(FetchDeadlines, NoHeadInTimeIsASendingError) {
  ScriptedServer server("");
  const auto start = std::chrono::steady_clock::now();
  FetchError error = fetch_error(server.url(), short_limits());
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(error.description(), "error sending request for url (" + server.url() + ")");
  EXPECT_GE(waited, 400ms);
  EXPECT_LT(waited, 3s);
}

TEST(FetchDeadlines, ABodyThatStallsRunsOutOfItsOwnTime) {
  ScriptedServer server("HTTP/1.1 200 OK\r\ncontent-length: 100\r\n\r\n{\"openapi\":");
  const auto start = std::chrono::steady_clock::now();
  FetchError error = fetch_error(server.url(), short_limits());
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(error.description(), "error decoding response body");
  EXPECT_GE(waited, 400ms);
  EXPECT_LT(waited, 3s);
}

TEST(FetchDeadlines, TheBodyClockStartsWithTheHead) {
  // The head arrives at once; the body may take longer than the head limit but not its own.
  ScriptedServer server("HTTP/1.1 200 OK\r\ncontent-length: 100\r\n\r\n");
  FetchLimits limits;
  limits.head_timeout = 300ms;
  limits.body_timeout = 900ms;
  const auto start = std::chrono::steady_clock::now();
  FetchError error = fetch_error(server.url(), limits);
  EXPECT_EQ(error.kind, FetchError::Kind::body_timeout);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
}

TEST(FetchBody, ABodyBeyondTheLimitIsABodyError) {
  ScriptedServer server("HTTP/1.1 200 OK\r\ncontent-length: 64\r\n\r\n" + std::string(64, ' '));
  FetchLimits limits = short_limits();
  limits.max_body_bytes = 16;
  EXPECT_EQ(fetch_error(server.url(), limits).description(), "request or response body error");
}

TEST(FetchBody, InvalidUtf8IsReplacedAndTheBomKept) {
  const std::string body = "\xEF\xBB\xBF{\"a\":\"x\xE9y\"}";
  ScriptedServer server("HTTP/1.1 200 OK\r\ncontent-length: " + std::to_string(body.size()) +
                        "\r\ncontent-encoding: gzip\r\n\r\n" + body);
  auto outcome = fetch_text(server.url(), ProxyEnvironment{}, short_limits());
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.value(), "\xEF\xBB\xBF{\"a\":\"x\xEF\xBF\xBDy\"}");
}

TEST(FetchRequest, OnlyTheHeadersTheProtocolNeedsAndAccept) {
  ScriptedServer server("HTTP/1.1 200 OK\r\ncontent-length: 2\r\n\r\n{}");
  auto outcome = fetch_text(server.url("/a/spec.json?x=1#frag"), ProxyEnvironment{}, short_limits());
  ASSERT_TRUE(outcome.ok());
  const std::string request = server.last_request();
  EXPECT_EQ(request.substr(0, request.find("\r\n")), "GET /a/spec.json?x=1 HTTP/1.1");
  EXPECT_NE(request.find("\r\naccept: */*\r\n"), std::string::npos) << request;
  for (const char* absent :
       {"user-agent", "User-Agent", "ccept-Encoding", "ccept-encoding", "ookie", "uthorization"}) {
    EXPECT_EQ(request.find(absent), std::string::npos) << absent << " in " << request;
  }
}

TEST(FetchRequest, UrlsTheClientCannotFetchAreBuilderErrors) {
  FetchLimits limits = short_limits();
  EXPECT_EQ(fetch_error("not a url", limits).description(), "builder error");
  EXPECT_EQ(fetch_error("data:text/plain,{}", limits).description(),
            "builder error for url (data:text/plain,{})");
  EXPECT_EQ(fetch_error("ftp://u:p@h/x", limits).description(), "builder error for url (ftp://h/x)");
}

}  // namespace
}  // namespace vt::fetch
