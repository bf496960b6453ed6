// The HTTP client stand-in: requests over libcurl's multi interface. The
// transfers move on a network thread of the client's own between frames, and
// in the frame loop's pump during them; the pump completes every finished
// request on the main thread, so every state change and every task
// completion happens there. Only http and https are spoken (redirects included, and never from
// https down to http), TLS peers are always verified, reply bodies are capped,
// and a request ends in exactly one final state.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Task.h"
#include "platform/http/HttpError.h"
#include "platform/http/ImageDecode.h"
#include "platform/http/Uri.h"

namespace qel::http {

enum class Method { Get, Post };

// Created and InFlight are the only states that are not final.
enum class RequestState { Created, InFlight, Finished, Error, Aborted, ConnectionTimedOut, TimedOut };
const char* RequestStateName(RequestState state);
bool IsFinalState(RequestState state);

// What the time-out of a request bounds: the whole request, or connecting and
// every stretch without a byte moving (a slow transfer that keeps making
// progress then completes however long it takes).
enum class TimeoutMode { WholeRequest, Stall };

// 200 to 299, or 304.
bool IsSuccessStatus(int status);

// The reply text: UTF-8 passed through, every invalid byte sequence replaced
// by U+FFFD.
std::string DecodeUtf8(std::string_view bytes);

// Process-wide settings and the pump. Main thread only. A request reads the
// defaults when it is created; changing them later does not touch it.
class Client {
 public:
  static constexpr std::int64_t kDefaultMaxBodyBytes = 256ll * 1024 * 1024;

  static bool DefaultKeepAlive();
  static void SetDefaultKeepAlive(bool on);
  // Seconds; 0 or less means no time-out.
  static double DefaultTimeout();
  static void SetDefaultTimeout(double seconds);
  // PEM file of the certificates to trust; empty: the system's store.
  // Verification itself cannot be switched off.
  static const std::string& CaFile();
  static void SetCaFile(std::string path);
  static std::int64_t MaxBodyBytes();
  static void SetMaxBodyBytes(std::int64_t bytes);
  // Keep-alive on, 60 s, the system's store, 256 MiB.
  static void ResetDefaults();

  // Requests sent and not yet in a final state.
  static std::size_t InFlight();
  // Moves every transfer on and completes the finished ones. The frame loop
  // calls it once per frame (it registers itself with the engine on the first
  // send); calling it directly is harmless.
  static void Pump();
  // Closes the connections kept open for reuse; only when nothing is in
  // flight (false otherwise).
  static bool CloseIdleConnections();
  // Blocks until a request in flight has finished (ready for the next pump)
  // or `maxWait` has passed; returns at once when nothing is in flight. For
  // idle loops.
  static void WaitForActivity(std::chrono::milliseconds maxWait);
};

class Request : public std::enable_shared_from_this<Request> {
 public:
  // Throws HttpError (InvalidUri, UnsupportedScheme) for an address that is
  // refused; nothing is sent then.
  static std::shared_ptr<Request> Create(std::string_view address, Method method);
  static std::shared_ptr<Request> Create(const Uri& uri, Method method);
  ~Request();
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  const Uri& GetUri() const { return _uri; }
  Method GetMethod() const { return _method; }

  // Options; they must be set before the request is sent (std::logic_error after).
  void SetRawData(std::string bytes);
  const std::string& RawData() const { return _rawData; }
  // Throws HttpError(InvalidHeader) for a name or value that would break the request.
  void AddHeader(std::string_view name, std::string_view value);
  bool KeepAlive() const { return _keepAlive; }
  void SetKeepAlive(bool on);
  // Whether the client's response cache may serve the request (recorded; this
  // client keeps no cache).
  bool DisableCache() const { return _disableCache; }
  void SetDisableCache(bool off);
  double Timeout() const { return _timeout; }
  void SetTimeout(double seconds);
  TimeoutMode GetTimeoutMode() const { return _timeoutMode; }
  void SetTimeoutMode(TimeoutMode mode);
  std::int64_t MaxBodyBytes() const { return _maxBody; }
  void SetMaxBodyBytes(std::int64_t bytes);
  // Ends the request (TimedOut) once its transfer has stayed below
  // `bytesPerSecond` for `seconds`; connecting is bounded by `seconds` too.
  // 0 for either: no such limit (the default).
  void SetLowSpeedLimit(std::int64_t bytesPerSecond, long seconds);
  std::int64_t LowSpeedBytesPerSecond() const { return _lowSpeedBytes; }
  long LowSpeedSeconds() const { return _lowSpeedSeconds; }

  // Takes the body of a reply whose status passes the success rule as it
  // arrives, in place of the in-memory body (the body cap still applies; other
  // replies keep their body in memory). It runs on the client's network
  // thread or in the pump, never at the same time as the request's
  // completion, and must not touch what the main thread uses. Returning false
  // ends the request in the state Error with an HttpError of kind LocalWrite
  // carrying `error`.
  using BodySink = std::function<bool(std::string_view chunk, std::string& error)>;
  void SetBodySink(BodySink sink);

  // Starts the transfer; later calls do nothing. Main thread only.
  void Send();
  // Sends when not yet sent. The task completes on the main thread with the
  // reply text when the success rule holds, and fails with HttpError otherwise.
  engine::Task<std::string> GetAsStringAsync();
  // The same with a texture decoded from the body; a body that is not an image
  // fails with HttpError(Decode).
  engine::Task<engine::Ref<engine::Texture>> GetAsTextureAsync();
  // Ends a request that is not yet final in the state Aborted.
  void Abort();

  RequestState State() const { return _state; }
  bool IsDone() const { return IsFinalState(_state); }
  // Finished with a status line; false while in flight and after any error.
  bool HasResponse() const { return _state == RequestState::Finished; }
  bool IsSuccess() const { return HasResponse() && IsSuccessStatus(_status); }
  // 0 without a response.
  int StatusCode() const { return HasResponse() ? _status : 0; }
  // The last value of a reply header (name case-insensitive), or nothing.
  std::optional<std::string> ResponseHeader(std::string_view name) const;
  // The body bytes (also of a failed status); empty after ReleaseBody().
  // Read them once the request is final: while in flight they are moving.
  std::string_view Data() const { return _body; }
  std::string Text() const { return DecodeUtf8(_body); }
  // Body bytes received so far (also while in flight).
  std::int64_t DownloadedBytes() const { return _received.load(std::memory_order_relaxed); }
  // Gives the body's buffer back.
  void ReleaseBody();
  // Why a final request is not a success (an HttpError), or null.
  std::exception_ptr Error() const { return _error; }

 private:
  friend struct PumpAccess;
  friend struct NetThread;
  Request(Uri uri, Method method);
  void RequireNotSent() const;
  void OnDone(std::function<void()> fn);
  // `heldByCaller`: references to the request the caller holds, or -1 when
  // unknown.
  void Complete(int curlCode, bool stalled, long heldByCaller);
  void Finish(RequestState state, std::exception_ptr error);
  void ReleaseTransfer();
  std::string TakeText();
  std::string Describe() const;

  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);
  static int OnProgress(void* self, std::int64_t dlTotal, std::int64_t dlNow, std::int64_t ulTotal,
                        std::int64_t ulNow);

  Uri _uri;
  Method _method;
  std::string _rawData;
  std::vector<std::pair<std::string, std::string>> _headers;
  bool _keepAlive;
  bool _disableCache = false;
  double _timeout;
  TimeoutMode _timeoutMode = TimeoutMode::WholeRequest;
  std::int64_t _maxBody;
  std::string _caFile;
  std::int64_t _lowSpeedBytes = 0;
  long _lowSpeedSeconds = 0;
  BodySink _sink;

  RequestState _state = RequestState::Created;
  int _status = 0;
  std::string _reason;
  std::vector<std::pair<std::string, std::string>> _replyHeaders;
  // Written by whichever thread moves the transfer, under the client's lock;
  // read by the main thread once the request is handed back (or atomically).
  std::string _body;
  std::atomic<std::int64_t> _received{0};
  bool _tooLarge = false;
  bool _sinkFailed = false;
  bool _toSink = false;     // the current reply's body goes to the sink
  bool _httpsSoFar = false;  // the current reply comes over https
  bool _insecureRedirect = false;
  bool _bodyDecided = false;  // where the current reply's body goes is settled
  std::string _refusedLocation;
  std::string _sinkError;
  // Main thread only.
  bool _abortOnNextPump = false;
  bool _inMulti = false;  // in the client's multi handle
  std::exception_ptr _error;
  std::vector<std::function<void()>> _onDone;
  bool _unheld = false;       // completing with no holder but the completion
  bool _bodyMovable = false;  // the running completion callback may take the body

  void* _easy = nullptr;     // CURL*
  void* _slist = nullptr;    // curl_slist*
  std::string _errorBuffer;  // libcurl's error text
  // Nanoseconds of the steady clock at the last byte moved (stall watch).
  std::atomic<std::int64_t> _lastProgressNs{0};
  std::int64_t _progressCount = 0;
};

}  // namespace qel::http
