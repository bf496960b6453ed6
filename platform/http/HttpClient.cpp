#include "platform/http/HttpClient.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <climits>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Utf8.h"

namespace qel::http {

namespace {

struct Defaults {
  bool keepAlive = true;
  double timeout = 60.0;
  std::string caFile;
  std::int64_t maxBody = Client::kDefaultMaxBodyBytes;
};

Defaults& TheDefaults() {
  static Defaults d;
  return d;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

long Millis(double seconds) {
  const double ms = std::ceil(seconds * 1000.0);
  return ms > 2147483647.0 ? 2147483647L : static_cast<long>(ms);
}

// "0.3 s", "5 s".
std::string SecondsText(double seconds) {
  std::string s = std::to_string(seconds);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s + " s";
}

const char* MethodName(Method m) { return m == Method::Post ? "POST" : "GET"; }

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Every request in flight, owned here until it reaches a final state; the
// network thread that moves the transfers between frames; and the engine
// service that moves them during frames and completes the finished ones.
//
// The multi handle, and every transfer's easy handle and reply fields while it
// is in the multi handle, are used only under `mutex`: by the network thread
// when a socket is ready, and by the main thread in each frame's pump and when
// a request is sent or taken out. Nobody waits on a socket while holding it.
struct NetThread {
  struct Handed {
    Request* request;
    int code;
  };

  std::mutex mutex;
  std::condition_variable handedCv;  // `handed` got an entry
  CURLM* multi = nullptr;
  // Finished while the main thread was not looking; taken by the next pump.
  std::vector<Handed> handed;
  // Whether `handed` holds anything, readable without the lock.
  std::atomic<bool> anyHanded{false};
  bool started = false;
  int wakeRead = -1, wakeWrite = -1;
  // When the main thread last moved the transfers (steady clock, ns).
  std::atomic<std::int64_t> lastPumpNs{0};
  static constexpr std::int64_t kPumpIsActiveNs = 2'000'000;

  // Under the lock.
  void Start() {
    if (started) return;
    started = true;
    multi = curl_multi_init();
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
      wakeRead = fds[0];
      wakeWrite = fds[1];
    }
    std::thread([this] { Run(); }).detach();  // lives as long as the process
  }
  // Makes the network thread look at the transfers again (their sockets changed).
  void Wake() const {
    if (wakeWrite < 0) return;
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeWrite, &c, 1);
  }

  // Under the lock: moves every transfer on; finished ones are taken out of
  // the multi handle and added to `out`. Returns the transfers still running.
  int PerformLocked(std::vector<Handed>& out) {
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      CURL* easy = msg->easy_handle;
      const int code = static_cast<int>(msg->data.result);
      char* priv = nullptr;
      curl_easy_getinfo(easy, CURLINFO_PRIVATE, &priv);
      curl_multi_remove_handle(multi, easy);
      out.push_back({reinterpret_cast<Request*>(priv), code});
    }
    return running;
  }

  // Under the lock: forgets finished entries of a request that is going away.
  void ForgetLocked(const Request* r) {
    std::erase_if(handed, [r](const Handed& h) { return h.request == r; });
    anyHanded.store(!handed.empty(), std::memory_order_release);
  }

  void Run() {
    std::vector<pollfd> fds;
    std::vector<Handed> local;
    for (;;) {
      int timeoutMs = 1000;
      fds.clear();
      fds.push_back({wakeRead, POLLIN, 0});
      // While the frame loop pumps often (a loop that does not sleep), it
      // moves the transfers itself; taking turns on the lock would only cost
      // both sides.
      if (NowNs() - lastPumpNs.load(std::memory_order_relaxed) < kPumpIsActiveNs) {
        ::poll(fds.data(), 1, 1);
        continue;
      }
      {
        std::lock_guard lock(mutex);
        const int running = PerformLocked(local);
        if (!local.empty()) {
          handed.insert(handed.end(), local.begin(), local.end());
          local.clear();
          anyHanded.store(true, std::memory_order_release);
          handedCv.notify_all();
        }
        if (running > 0) {
          fd_set r, w, e;
          FD_ZERO(&r);
          FD_ZERO(&w);
          FD_ZERO(&e);
          int maxFd = -1;
          curl_multi_fdset(multi, &r, &w, &e, &maxFd);
          for (int fd = 0; fd <= maxFd; ++fd) {
            const short events = static_cast<short>((FD_ISSET(fd, &r) ? POLLIN : 0) | (FD_ISSET(fd, &w) ? POLLOUT : 0) |
                                                    (FD_ISSET(fd, &e) ? POLLPRI : 0));
            if (events) fds.push_back({fd, events, 0});
          }
          long wait = -1;
          curl_multi_timeout(multi, &wait);
          // Sockets may change under the main thread's pump: look again soon.
          timeoutMs = (wait < 0 || wait > 10) ? 10 : static_cast<int>(wait);
        }
      }
      ::poll(fds.data(), fds.size(), timeoutMs);
      if (fds[0].revents & POLLIN) {
        char buf[64];
        while (::read(wakeRead, buf, sizeof buf) > 0) {
        }
      }
    }
  }
};

namespace {

struct Pump {
  NetThread net;
  // Main thread only.
  std::vector<std::shared_ptr<Request>> active;
  // Lives inside the registered service; an engine reset drops the service
  // and with it this token, which is how the pump learns it must register again.
  std::weak_ptr<int> token;
  bool pumping = false;

  Pump() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

Pump& ThePump() {
  static Pump* p = new Pump();  // never destroyed: requests may outlive static teardown
  return *p;
}

void RequireMainThread(const char* what) {
  if (!engine::Engine::Instance().IsMainThread()) throw std::logic_error(std::string(what) + " off the main thread");
}


}  // namespace

struct PumpAccess {
  static void MarkStale(Request& r) { r._abortOnNextPump = true; }
  static bool Stale(const Request& r) { return r._abortOnNextPump; }
  static bool Stalled(const Request& r, std::int64_t nowNs) {
    if (r._timeoutMode != TimeoutMode::Stall || r._timeout <= 0) return false;
    const double idle = static_cast<double>(nowNs - r._lastProgressNs.load(std::memory_order_relaxed)) / 1e9;
    return idle > r._timeout;
  }
  static void HandedBack(Request& r) { r._inMulti = false; }
  static void Complete(Request& r, int code, bool stalled) { r.Complete(code, stalled); }
};

// ---- Free helpers --------------------------------------------------------

const char* RequestStateName(RequestState state) {
  switch (state) {
    case RequestState::Created: return "Created";
    case RequestState::InFlight: return "InFlight";
    case RequestState::Finished: return "Finished";
    case RequestState::Error: return "Error";
    case RequestState::Aborted: return "Aborted";
    case RequestState::ConnectionTimedOut: return "ConnectionTimedOut";
    case RequestState::TimedOut: return "TimedOut";
  }
  return "Unknown";
}

bool IsFinalState(RequestState state) { return state != RequestState::Created && state != RequestState::InFlight; }

bool IsSuccessStatus(int status) { return (status >= 200 && status <= 299) || status == 304; }

std::string DecodeUtf8(std::string_view s) { return engine::SanitizeUtf8(s); }

// ---- Client --------------------------------------------------------------

bool Client::DefaultKeepAlive() { return TheDefaults().keepAlive; }
void Client::SetDefaultKeepAlive(bool on) { TheDefaults().keepAlive = on; }
double Client::DefaultTimeout() { return TheDefaults().timeout; }
void Client::SetDefaultTimeout(double seconds) { TheDefaults().timeout = seconds; }
const std::string& Client::CaFile() { return TheDefaults().caFile; }
void Client::SetCaFile(std::string path) { TheDefaults().caFile = std::move(path); }
std::int64_t Client::MaxBodyBytes() { return TheDefaults().maxBody; }
void Client::SetMaxBodyBytes(std::int64_t bytes) { TheDefaults().maxBody = bytes < 0 ? 0 : bytes; }
void Client::ResetDefaults() { TheDefaults() = Defaults{}; }

std::size_t Client::InFlight() { return ThePump().active.size(); }

void Client::Pump() {
  auto& p = ThePump();
  if (p.pumping || p.active.empty()) return;
  p.pumping = true;
  struct Done {
    std::shared_ptr<Request> request;
    int code;
    bool stalled;
  };
  std::vector<Done> done;

  // Requests left over from before an engine reset end now, in a frame.
  for (auto& r : p.active)
    if (PumpAccess::Stale(*r)) done.push_back({r, CURLE_ABORTED_BY_CALLBACK, false});

  std::vector<NetThread::Handed> handed;
  // When the network thread is moving the transfers right now, it hands what
  // finishes to the next pump; this frame does not wait for it.
  if (std::unique_lock lock(p.net.mutex, std::try_to_lock); lock.owns_lock()) {
    p.net.PerformLocked(handed);
    p.net.lastPumpNs.store(NowNs(), std::memory_order_relaxed);
    if (p.net.anyHanded.load(std::memory_order_acquire)) {
      handed.insert(handed.end(), p.net.handed.begin(), p.net.handed.end());
      p.net.handed.clear();
      p.net.anyHanded.store(false, std::memory_order_relaxed);
    }
  }
  for (const auto& h : handed) {
    auto it = std::find_if(p.active.begin(), p.active.end(), [&](auto& r) { return r.get() == h.request; });
    if (it == p.active.end()) continue;
    PumpAccess::HandedBack(**it);
    if (PumpAccess::Stale(**it)) continue;  // already listed
    done.push_back({*it, h.code, false});
  }
  const std::int64_t now = NowNs();
  for (auto& r : p.active) {
    const bool listed = std::any_of(done.begin(), done.end(), [&](const Done& d) { return d.request == r; });
    if (!listed && PumpAccess::Stalled(*r, now)) done.push_back({r, CURLE_OPERATION_TIMEDOUT, true});
  }
  p.pumping = false;

  for (auto& d : done) {
    try {
      PumpAccess::Complete(*d.request, d.code, d.stalled);
    } catch (...) {
      engine::Log::CurrentException("HTTP completion");
    }
  }
}

bool Client::CloseIdleConnections() {
  auto& p = ThePump();
  if (!p.active.empty()) return false;
  std::lock_guard lock(p.net.mutex);
  if (!p.net.started) return true;
  curl_multi_cleanup(p.net.multi);
  p.net.multi = curl_multi_init();
  return true;
}

void Client::WaitForActivity(std::chrono::milliseconds maxWait) {
  auto& p = ThePump();
  if (p.active.empty()) return;
  std::unique_lock lock(p.net.mutex);
  p.net.handedCv.wait_for(lock, std::chrono::milliseconds(std::clamp<long long>(maxWait.count(), 0, 60000)),
                          [&] { return !p.net.handed.empty(); });
}

// ---- Request -------------------------------------------------------------

Request::Request(Uri uri, Method method)
    : _uri(std::move(uri)),
      _method(method),
      _keepAlive(TheDefaults().keepAlive),
      _timeout(TheDefaults().timeout),
      _maxBody(TheDefaults().maxBody),
      _caFile(TheDefaults().caFile) {}

std::shared_ptr<Request> Request::Create(std::string_view address, Method method) {
  return Create(Uri::Parse(address), method);
}

std::shared_ptr<Request> Request::Create(const Uri& uri, Method method) {
  // libcurl reads the address again when the transfer starts; what it would
  // refuse is refused here, so a malformed address fails before anything is sent.
  (void)ThePump();  // libcurl initialised before its first use
  CURLU* check = curl_url();
  const CURLUcode rc = check ? curl_url_set(check, CURLUPART_URL, uri.RequestText().c_str(),
                                            CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME)
                             : CURLUE_OUT_OF_MEMORY;
  curl_url_cleanup(check);
  if (rc != CURLUE_OK)
    throw HttpError(HttpErrorKind::InvalidUri,
                    std::string(curl_url_strerror(rc)) + ": \"" + uri.Redacted() + "\"");
  return std::shared_ptr<Request>(new Request(uri, method));
}

Request::~Request() { ReleaseTransfer(); }

void Request::RequireNotSent() const {
  if (_state != RequestState::Created) throw std::logic_error("request options must be set before it is sent");
}

void Request::SetRawData(std::string bytes) {
  RequireNotSent();
  _rawData = std::move(bytes);
}

void Request::AddHeader(std::string_view name, std::string_view value) {
  RequireNotSent();
  if (name.empty() || !std::all_of(name.begin(), name.end(), IsTokenChar))
    throw HttpError(HttpErrorKind::InvalidHeader, "bad header name \"" + std::string(name) + "\"");
  for (char c : value)
    if (c == '\r' || c == '\n' || c == '\0')
      throw HttpError(HttpErrorKind::InvalidHeader, "line break in the value of header \"" + std::string(name) + "\"");
  _headers.emplace_back(std::string(name), std::string(value));
}

void Request::SetKeepAlive(bool on) {
  RequireNotSent();
  _keepAlive = on;
}
void Request::SetDisableCache(bool off) {
  RequireNotSent();
  _disableCache = off;
}
void Request::SetTimeout(double seconds) {
  RequireNotSent();
  _timeout = seconds;
}
void Request::SetTimeoutMode(TimeoutMode mode) {
  RequireNotSent();
  _timeoutMode = mode;
}
void Request::SetMaxBodyBytes(std::int64_t bytes) {
  RequireNotSent();
  _maxBody = bytes < 0 ? 0 : bytes;
}
void Request::SetLowSpeedLimit(std::int64_t bytesPerSecond, long seconds) {
  RequireNotSent();
  _lowSpeedBytes = bytesPerSecond < 0 ? 0 : bytesPerSecond;
  _lowSpeedSeconds = seconds < 0 ? 0 : seconds;
}
void Request::SetBodySink(BodySink sink) {
  RequireNotSent();
  _sink = std::move(sink);
}

std::string Request::Describe() const { return std::string(MethodName(_method)) + " " + _uri.Redacted(); }

std::optional<std::string> Request::ResponseHeader(std::string_view name) const {
  // While in flight the transfer may be writing them.
  std::unique_lock<std::mutex> lock;
  if (_inMulti) lock = std::unique_lock(ThePump().net.mutex);
  for (auto it = _replyHeaders.rbegin(); it != _replyHeaders.rend(); ++it)
    if (EqualsIgnoreCase(it->first, name)) return it->second;
  return std::nullopt;
}

void Request::ReleaseBody() {
  std::unique_lock<std::mutex> lock;
  if (_inMulti) lock = std::unique_lock(ThePump().net.mutex);
  std::string().swap(_body);
}

void Request::OnDone(std::function<void()> fn) {
  if (IsDone()) {
    fn();
    return;
  }
  _onDone.push_back(std::move(fn));
}

engine::Task<std::string> Request::GetAsStringAsync() {
  engine::TaskCompletionSource<std::string> tcs;
  auto task = tcs.GetTask();
  OnDone([this, tcs] {
    if (IsSuccess())
      tcs.TrySetResult(Text());
    else
      tcs.TrySetException(_error);
  });
  Send();
  return task;
}

engine::Task<engine::Ref<engine::Texture>> Request::GetAsTextureAsync() {
  engine::TaskCompletionSource<engine::Ref<engine::Texture>> tcs;
  auto task = tcs.GetTask();
  OnDone([this, tcs] {
    if (!IsSuccess()) {
      tcs.TrySetException(_error);
      return;
    }
    try {
      tcs.TrySetResult(DecodeTexture(_body));
    } catch (const ImageDecodeError& e) {
      tcs.TrySetException(std::make_exception_ptr(HttpError(HttpErrorKind::Decode, std::string(e.what()) + " (" + Describe() + ")")));
    }
  });
  Send();
  return task;
}

void Request::Send() {
  if (_state != RequestState::Created) return;
  RequireMainThread("Request::Send");
  auto& p = ThePump();

  CURL* easy = curl_easy_init();
  if (!easy) {
    Finish(RequestState::Error,
           std::make_exception_ptr(HttpError(HttpErrorKind::Transport, "cannot create a transfer (" + Describe() + ")")));
    return;
  }
  _easy = easy;
  _errorBuffer.assign(CURL_ERROR_SIZE + 1, '\0');
  const std::string url = _uri.RequestText();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PRIVATE, reinterpret_cast<char*>(this));
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, _errorBuffer.data());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // Keep-alive and "Connection: close" are HTTP/1.1 terms; say them in it.
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // libcurl speaks many protocols; this client speaks two, also when redirected.
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!_caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, _caFile.c_str());
  if (!_keepAlive) {
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  }

  curl_slist* list = nullptr;
  bool hasContentType = false;
  for (auto& [name, value] : _headers) {
    hasContentType = hasContentType || EqualsIgnoreCase(name, "Content-Type");
    // "Name;" sends a header with an empty value; "Name:" would remove it.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    list = curl_slist_append(list, line.c_str());
  }
  if (!_keepAlive) list = curl_slist_append(list, "Connection: close");
  // No "100-continue" round trip before a body.
  list = curl_slist_append(list, "Expect:");
  if (_method == Method::Post && !hasContentType) list = curl_slist_append(list, "Content-Type:");
  _slist = list;
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);

  if (_method == Method::Post) {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(_rawData.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, _rawData.c_str());
  } else {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Request::OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Request::OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
  if (_timeout > 0) {
    if (_timeoutMode == TimeoutMode::WholeRequest) {
      curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, Millis(_timeout));
    } else {
      // Stalls are watched by the pump; connecting is libcurl's to bound.
      curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, Millis(_timeout));
      curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Request::OnProgress);
      curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
      curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    }
  }
  if (_lowSpeedBytes > 0 && _lowSpeedSeconds > 0) {
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(std::min<std::int64_t>(_lowSpeedBytes, LONG_MAX)));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, _lowSpeedSeconds);
    if (_timeoutMode == TimeoutMode::WholeRequest)
      curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, Millis(static_cast<double>(_lowSpeedSeconds)));
  }
  _httpsSoFar = _uri.Scheme() == "https";  // the first reply's scheme

  _state = RequestState::InFlight;
  _lastProgressNs.store(NowNs(), std::memory_order_relaxed);

  // Register the pump with the frame loop (again, after an engine reset; what
  // was in flight then is ended on the next pump).
  if (p.token.expired()) {
    for (auto& r : p.active) PumpAccess::MarkStale(*r);
    auto token = std::make_shared<int>(0);
    p.token = token;
    engine::Engine::Instance().AddService([token] { Client::Pump(); });
  }
  p.active.push_back(shared_from_this());
  {
    std::lock_guard lock(p.net.mutex);
    p.net.Start();
    if (curl_multi_add_handle(p.net.multi, easy) == CURLM_OK) {
      _inMulti = true;
      // Start connecting now rather than at the next look.
      std::vector<NetThread::Handed> finished;
      p.net.PerformLocked(finished);
      if (!finished.empty()) {
        p.net.handed.insert(p.net.handed.end(), finished.begin(), finished.end());
        p.net.anyHanded.store(true, std::memory_order_release);
      }
    }
  }
  if (!_inMulti) {
    std::erase(p.active, shared_from_this());
    _state = RequestState::Created;
    ReleaseTransfer();
    Finish(RequestState::Error,
           std::make_exception_ptr(HttpError(HttpErrorKind::Transport, "cannot start the transfer (" + Describe() + ")")));
    return;
  }
  // A frame loop that pumps often moves it itself; otherwise the network
  // thread must watch its sockets from now on.
  if (NowNs() - p.net.lastPumpNs.load(std::memory_order_relaxed) >= NetThread::kPumpIsActiveNs) p.net.Wake();
}

void Request::Abort() {
  if (IsDone()) return;
  if (_state == RequestState::Created) {
    Finish(RequestState::Aborted,
           std::make_exception_ptr(HttpError(HttpErrorKind::Aborted, "request aborted (" + Describe() + ")")));
    return;
  }
  Complete(CURLE_ABORTED_BY_CALLBACK, false);
}

void Request::ReleaseTransfer() {
  if (_easy) {
    curl_easy_cleanup(static_cast<CURL*>(_easy));
    _easy = nullptr;
  }
  if (_slist) {
    curl_slist_free_all(static_cast<curl_slist*>(_slist));
    _slist = nullptr;
  }
}

void Request::Complete(int code, bool stalled) {
  if (IsDone()) return;
  auto self = shared_from_this();  // the pump's reference goes below
  auto& p = ThePump();
  std::erase(p.active, self);
  auto* easy = static_cast<CURL*>(_easy);
  {
    std::lock_guard lock(p.net.mutex);
    // Still moving (aborted, stalled, or left from before an engine reset):
    // taken out here, so no callback of it runs any more.
    if (_inMulti && easy) curl_multi_remove_handle(p.net.multi, easy);
    p.net.ForgetLocked(this);
  }
  _inMulti = false;
  long status = 0;
  // Connected (TLS included) once the request was about to go out; a reused
  // connection reports no connect time of its own, but this one.
  curl_off_t pretransferMicros = 0;
  if (easy) {
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransferMicros);
  }
  const bool connected = pretransferMicros > 0;
  std::string detail = _errorBuffer.c_str();
  if (detail.empty() && code != CURLE_OK) detail = curl_easy_strerror(static_cast<CURLcode>(code));
  ReleaseTransfer();

  auto fail = [&](RequestState state, HttpErrorKind kind, const std::string& message) {
    Finish(state, std::make_exception_ptr(HttpError(kind, message + " (" + Describe() + ")")));
  };
  // The transport's own words, for the log of whoever reports the failure.
  auto withDetail = [&](std::string message) {
    if (!detail.empty()) message += "; libcurl: " + detail;
    return message;
  };
  if (_abortOnNextPump || (code == CURLE_ABORTED_BY_CALLBACK && !stalled)) {
    fail(RequestState::Aborted, HttpErrorKind::Aborted, "request aborted");
  } else if (stalled || code == CURLE_OPERATION_TIMEDOUT) {
    const std::string limit = SecondsText(_timeout);
    const bool tooSlow = detail.find("too slow") != std::string::npos;
    if (!connected)
      fail(RequestState::ConnectionTimedOut, HttpErrorKind::ConnectionTimeout, withDetail("no connection within " +
           (_lowSpeedSeconds > 0 && _timeoutMode == TimeoutMode::WholeRequest
                ? SecondsText(static_cast<double>(std::min<double>(_lowSpeedSeconds, _timeout > 0 ? _timeout : 1e18)))
                : limit)));
    else if (stalled)
      fail(RequestState::TimedOut, HttpErrorKind::Timeout, "no data for " + limit);
    else if (tooSlow)
      fail(RequestState::TimedOut, HttpErrorKind::Timeout,
           withDetail("slower than " + std::to_string(_lowSpeedBytes) + " bytes/s for " +
                      SecondsText(static_cast<double>(_lowSpeedSeconds))));
    else
      fail(RequestState::TimedOut, HttpErrorKind::Timeout, withDetail("request took longer than " + limit));
  } else if (code == CURLE_OK) {
    _status = static_cast<int>(status);
    std::exception_ptr error;
    if (!IsSuccessStatus(_status)) {
      std::string line = "HTTP " + std::to_string(_status);
      if (!_reason.empty()) line += " " + _reason;
      error = std::make_exception_ptr(HttpError(HttpErrorKind::Status, line + " (" + Describe() + ")"));
    }
    Finish(RequestState::Finished, error);
  } else if (_insecureRedirect) {
    fail(RequestState::Error, HttpErrorKind::InsecureRedirect,
         "redirected from https to plain http (" + _refusedLocation + "); not followed");
  } else if (_sinkFailed) {
    fail(RequestState::Error, HttpErrorKind::LocalWrite, _sinkError);
  } else if (_tooLarge) {
    fail(RequestState::Error, HttpErrorKind::BodyTooLarge,
         "reply body is larger than " + std::to_string(_maxBody) + " bytes");
  } else if (code == CURLE_UNSUPPORTED_PROTOCOL) {
    fail(RequestState::Error, HttpErrorKind::UnsupportedScheme,
         withDetail("redirected to an address that is not http or https"));
  } else {
    fail(RequestState::Error, HttpErrorKind::Transport, detail);
  }
}

void Request::Finish(RequestState state, std::exception_ptr error) {
  _state = state;
  _error = std::move(error);
  auto run = std::move(_onDone);
  _onDone.clear();
  for (auto& fn : run) fn();
}

// ---- Network thread callbacks ----

std::size_t Request::OnBody(char* data, std::size_t size, std::size_t count, void* self) {
  auto& r = *static_cast<Request*>(self);
  const std::size_t n = size * count;
  const std::int64_t received = r._received.load(std::memory_order_relaxed);
  // Counted over everything received, so handing the buffer back mid-transfer
  // does not make room for more.
  if (received + static_cast<std::int64_t>(n) > r._maxBody) {
    r._tooLarge = true;
    return 0;  // ends the transfer with a write error
  }
  if (!r._bodyDecided) {
    r._bodyDecided = true;
    long status = 0;
    curl_easy_getinfo(static_cast<CURL*>(r._easy), CURLINFO_RESPONSE_CODE, &status);
    r._toSink = r._sink && IsSuccessStatus(static_cast<int>(status));
    if (!r._toSink && r._body.empty() && r._body.capacity() == 0) {
      curl_off_t length = -1;
      curl_easy_getinfo(static_cast<CURL*>(r._easy), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      if (length > 0 && length <= r._maxBody) r._body.reserve(static_cast<std::size_t>(length));
    }
  }
  if (r._toSink) {
    if (!r._sink(std::string_view(data, n), r._sinkError)) {
      r._sinkFailed = true;
      return 0;
    }
  } else {
    r._body.append(data, n);
  }
  r._received.store(received + static_cast<std::int64_t>(n), std::memory_order_relaxed);
  r._lastProgressNs.store(NowNs(), std::memory_order_relaxed);
  return n;
}

std::size_t Request::OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
  auto& r = *static_cast<Request*>(self);
  const std::size_t n = size * count;
  r._lastProgressNs.store(NowNs(), std::memory_order_relaxed);
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (line.substr(0, 5) == "HTTP/") {
    // A new reply (after a redirect or an interim reply): forget the last one.
    r._replyHeaders.clear();
    r._reason.clear();
    r._bodyDecided = false;
    const auto sp1 = line.find(' ');
    const auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 != std::string_view::npos) r._reason = std::string(line.substr(sp2 + 1));
    return n;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  std::string_view name = line.substr(0, colon), value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  long status = 0;
  curl_easy_getinfo(static_cast<CURL*>(r._easy), CURLINFO_RESPONSE_CODE, &status);
  const bool redirect = status >= 300 && status < 400;
  if (EqualsIgnoreCase(name, "Content-Length")) {
    // Refuse an announced body over the cap before any of it arrives.
    std::int64_t length = 0;
    bool digits = !value.empty();
    for (char c : value) {
      if (c < '0' || c > '9' || length > (INT64_MAX - 9) / 10) {
        digits = false;
        break;
      }
      length = length * 10 + (c - '0');
    }
    if (digits && !redirect && length > r._maxBody) {
      r._tooLarge = true;
      return 0;
    }
  }
  if (redirect && status != 304 && EqualsIgnoreCase(name, "Location")) {
    // What came over TLS never hands the request on in the clear. A location
    // without a scheme keeps the scheme of the reply it came in.
    const auto schemeEnd = value.find(':');
    const std::string_view scheme = schemeEnd == std::string_view::npos ? std::string_view() : value.substr(0, schemeEnd);
    const bool hasScheme = !scheme.empty() && std::all_of(scheme.begin(), scheme.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
             c == '.';
    });
    if (hasScheme) {
      const bool https = EqualsIgnoreCase(scheme, "https");
      if (r._httpsSoFar && !https && EqualsIgnoreCase(scheme, "http")) {
        r._insecureRedirect = true;
        r._refusedLocation = RedactUrl(value);
        return 0;
      }
      r._httpsSoFar = https;  // the next reply comes over this scheme
    }
  }
  r._replyHeaders.emplace_back(std::string(name), std::string(value));
  return n;
}

int Request::OnProgress(void* self, std::int64_t, std::int64_t dlNow, std::int64_t, std::int64_t ulNow) {
  auto& r = *static_cast<Request*>(self);
  if (dlNow + ulNow != r._progressCount) {
    r._progressCount = dlNow + ulNow;
    r._lastProgressNs.store(NowNs(), std::memory_order_relaxed);
  }
  return 0;
}

}  // namespace qel::http
