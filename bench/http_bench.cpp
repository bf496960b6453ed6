// 200 sequential GETs of 64 KiB from a loopback server through the frame-loop
// HTTP client (the frame loop stepped without sleeping), against the same 200
// fetches by libcurl's easy interface in a plain loop, in the same run. Both
// do the same work: a fresh connection per request, closed after the reply,
// as the framework's keep-alive-off default does; each body kept in memory as
// its own string (the client must hand every reply over as its text, so the
// raw loop does not get to drop the bytes). Counter "ratio" is easy-loop time
// / frame-loop time (goal: at least 0.95).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/http/HttpClient.h"

namespace {

constexpr int kRequests = 200;
constexpr std::size_t kBodySize = 64 * 1024;

// A minimal HTTP/1.1 server on 127.0.0.1: one reply of kBodySize bytes per
// connection, then close. Serves connections one after the other.
class BodyServer {
 public:
  BodyServer() {
    _listen = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(_listen, 64) != 0)
      throw std::runtime_error("cannot listen on loopback");
    socklen_t len = sizeof addr;
    ::getsockname(_listen, reinterpret_cast<sockaddr*>(&addr), &len);
    _port = ntohs(addr.sin_port);
    _reply = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
             std::to_string(kBodySize) + "\r\nConnection: close\r\n\r\n" + std::string(kBodySize, 'x');
    _thread = std::thread([this] { Serve(); });
  }
  ~BodyServer() {
    _stop = true;
    ::shutdown(_listen, SHUT_RDWR);
    ::close(_listen);
    _thread.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(_port) + "/body"; }

 private:
  void Serve() {
    while (!_stop) {
      const int c = ::accept(_listen, nullptr, nullptr);
      if (c < 0) continue;
      std::string head;
      char buf[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<std::size_t>(n));
      }
      std::size_t sent = 0;
      while (sent < _reply.size()) {
        const ssize_t n = ::send(c, _reply.data() + sent, _reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      ::close(c);
    }
  }

  int _listen = -1;
  int _port = 0;
  std::string _reply;
  std::atomic<bool> _stop{false};
  std::thread _thread;
};

// The body kept in memory, as the client keeps it: room for the announced
// length made once, then appended.
struct Collected {
  CURL* easy;
  std::string body;
};
std::size_t Collect(char* data, std::size_t size, std::size_t count, void* out) {
  auto& c = *static_cast<Collected*>(out);
  if (c.body.capacity() == 0) {
    curl_off_t length = -1;
    curl_easy_getinfo(c.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length > 0) c.body.reserve(static_cast<std::size_t>(length));
  }
  c.body.append(data, size * count);
  return size * count;
}

double FrameLoopFetches(const std::string& url) {
  auto& engine = qel::engine::Engine::Instance();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRequests; ++i) {
    // As the framework's services use it: the request is not kept, the text
    // is taken from the task.
    auto task = qel::http::Request::Create(url, qel::http::Method::Get)->GetAsStringAsync();
    while (!task.IsDone()) engine.Step(1.0 / 60);
    if (std::move(task).Result().size() != kBodySize) throw std::runtime_error("short body");
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double EasyLoopFetches(const std::string& url) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRequests; ++i) {
    CURL* easy = curl_easy_init();
    Collected got{easy, {}};
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    // The same request as the client sends with keep-alive off.
    curl_slist* headers = curl_slist_append(nullptr, "Connection: close");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &got);
    const CURLcode rc = curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
    if (rc != CURLE_OK || got.body.size() != kBodySize) throw std::runtime_error("easy fetch failed");
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Sequential64KiBGets(benchmark::State& state) {
  qel::engine::Log::SetConsoleOutput(false);
  qel::engine::Engine::Instance().Reset();
  qel::http::Client::ResetDefaults();
  qel::http::Client::SetDefaultKeepAlive(false);
  BodyServer server;
  const std::string url = server.Url();
  double frameTotal = 0, easyTotal = 0;
  for (auto _ : state) {
    frameTotal += FrameLoopFetches(url);
    easyTotal += EasyLoopFetches(url);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["frame_loop_ms"] = frameTotal / n * 1000;
  state.counters["easy_loop_ms"] = easyTotal / n * 1000;
  state.counters["ratio"] = easyTotal / frameTotal;
  qel::engine::Engine::Instance().Reset();
}
BENCHMARK(BM_Sequential64KiBGets)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
