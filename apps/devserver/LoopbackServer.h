// Loopback HTTP(S) servers for the player's embedded content server and for
// tests: cpp-httplib on 127.0.0.1 with a port the system picks, in a background
// thread, optionally over TLS with a certificate made for the run, recording
// every request its handlers see.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qel::devserver {

// A self-signed certificate for 127.0.0.1 and localhost with its key, and the
// certificate as a PEM file a client can be told to trust.
class SelfSignedCertificate {
 public:
  SelfSignedCertificate();
  ~SelfSignedCertificate();
  SelfSignedCertificate(const SelfSignedCertificate&) = delete;
  SelfSignedCertificate& operator=(const SelfSignedCertificate&) = delete;
  void* Cert() const { return _cert; }  // X509*
  void* Key() const { return _key; }    // EVP_PKEY*
  const std::string& PemFile() const { return _pemFile; }

 private:
  void* _cert = nullptr;
  void* _key = nullptr;
  std::string _pemFile;
};

class LoopbackServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
  struct Seen {
    std::string method, path, body;
    httplib::Headers headers;
    int remotePort = 0;
  };

  // Handlers are added before Start().
  explicit LoopbackServer(bool tls = false);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  LoopbackServer& Get(const std::string& pattern, Handler h);
  LoopbackServer& Post(const std::string& pattern, Handler h);
  // A GET route answering `status` with `body` (and its content type).
  LoopbackServer& Reply(const std::string& pattern, int status, std::string body,
                        std::string contentType = "text/plain");
  httplib::Server& Raw() { return *_server; }

  void Start();
  int Port() const { return _port; }
  bool Tls() const { return _tls; }
  // "http://127.0.0.1:<port>" or "https://...".
  std::string BaseUrl() const;
  std::string Url(std::string_view path) const { return BaseUrl() + std::string(path); }
  // The certificate file that makes a client trust this server (TLS only).
  const std::string& CaFile() const;

  int RequestCount() const;
  int RequestCount(std::string_view path) const;
  std::vector<Seen> Requests() const;

  // For handlers that must hang until the test lets them go (time-outs): waits
  // until OpenGate() or the server's end.
  void WaitAtGate();
  void OpenGate();

 private:
  Handler Recording(Handler h);

  bool _tls;
  std::unique_ptr<SelfSignedCertificate> _cert;
  std::unique_ptr<httplib::Server> _server;
  std::thread _thread;
  int _port = 0;
  mutable std::mutex _mutex;
  std::condition_variable _gateCv;
  bool _gateOpen = false;
  std::vector<Seen> _seen;
};


}  // namespace qel::devserver
