#include "apps/devserver/LoopbackServer.h"

#include "platform/http/HttpClient.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <stdexcept>


namespace qel::devserver {

namespace {

void AddExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The certificate stands as issuer and subject alike, since it signs itself. The "hash" value is
  // computed from its public key, so the key must be set before this runs.
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) throw std::runtime_error("cannot make certificate extension");
  // Stores a copy, so the local extension is still freed here.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// The process id keeps parallel processes apart, the counter keeps certificates within one process
// apart.
std::string TempPemPath() {
  static std::atomic<int> counter{0};
  unsigned int salt = 0;
  RAND_bytes(reinterpret_cast<unsigned char*>(&salt), sizeof salt);
  return (std::filesystem::temp_directory_path() / ("qel-cert-" + std::to_string(::getpid()) + "-" +
                                                     std::to_string(counter++) + "-" + std::to_string(salt) + ".pem"))
      .string();
}

}  // namespace

SelfSignedCertificate::SelfSignedCertificate() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) throw std::runtime_error("cannot make a test key");
  X509* cert = X509_new();
  // Versions count from zero: 2 means X.509 v3, which extensions need.
  X509_set_version(cert, 2);
  std::uint32_t serial = 0;
  RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial);
  // The mask and the + 1 keep the serial positive: 0 becomes 1, and 0xffffffff becomes 2147483648.
  ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(serial & 0x7fffffff) + 1);
  // Valid from an hour ago, which leaves room for a clock that lags.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 7L * 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                             0);
  X509_set_issuer_name(cert, name);
  AddExtension(cert, NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(cert, NID_key_usage, "critical,digitalSignature,keyCertSign");
  AddExtension(cert, NID_subject_key_identifier, "hash");
  AddExtension(cert, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  if (X509_sign(cert, key, EVP_sha256()) == 0) {
    X509_free(cert);
    EVP_PKEY_free(key);
    throw std::runtime_error("cannot sign the test certificate");
  }
  _cert = cert;
  _key = key;
  _pemFile = TempPemPath();
  std::FILE* f = std::fopen(_pemFile.c_str(), "wb");
  if (!f || PEM_write_X509(f, cert) != 1) {
    if (f) std::fclose(f);
    throw std::runtime_error("cannot write the test certificate");
  }
  std::fclose(f);
}

SelfSignedCertificate::~SelfSignedCertificate() {
  X509_free(static_cast<X509*>(_cert));
  EVP_PKEY_free(static_cast<EVP_PKEY*>(_key));
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove(_pemFile, ec);
}

LoopbackServer::LoopbackServer(bool tls) : _tls(tls) {
  if (tls) {
    _cert = std::make_unique<SelfSignedCertificate>();
    _server = std::make_unique<httplib::SSLServer>(static_cast<X509*>(_cert->Cert()),
                                                   static_cast<EVP_PKEY*>(_cert->Key()));
  } else {
    _server = std::make_unique<httplib::Server>();
  }
}

LoopbackServer::~LoopbackServer() {
  // Comes first: a handler still blocked in WaitAtGate would keep its server thread busy, and the
  // join below would not return.
  OpenGate();
  // A connection the client keeps for reuse would hold a server thread until
  // its keep-alive time runs out.
  http::Client::CloseIdleConnections();
  // Without a successful Start there is no thread, and nothing to stop.
  if (_thread.joinable()) {
    _server->stop();
    _thread.join();
  }
}

LoopbackServer::Handler LoopbackServer::Recording(Handler h) {
  return [this, h = std::move(h)](const httplib::Request& req, httplib::Response& res) {
    {
      // The lock ends before h runs, so a handler may itself call RequestCount or WaitAtGate,
      // which take the same mutex.
      std::lock_guard lock(_mutex);
      _seen.push_back({req.method, req.path, req.body, req.headers, req.remote_port});
    }
    h(req, res);
  };
}

LoopbackServer& LoopbackServer::Get(const std::string& pattern, Handler h) {
  _server->Get(pattern, Recording(std::move(h)));
  return *this;
}

LoopbackServer& LoopbackServer::Post(const std::string& pattern, Handler h) {
  _server->Post(pattern, Recording(std::move(h)));
  return *this;
}

LoopbackServer& LoopbackServer::Reply(const std::string& pattern, int status, std::string body,
                                      std::string contentType) {
  return Get(pattern, [status, body = std::move(body), contentType = std::move(contentType)](
                          const httplib::Request&, httplib::Response& res) {
    res.status = status;
    if (!body.empty()) res.set_content(body, contentType.c_str());
  });
}

void LoopbackServer::Start() {
  _port = _server->bind_to_any_port("127.0.0.1");
  if (_port <= 0) throw std::runtime_error("cannot bind a loopback port");
  _thread = std::thread([this] { _server->listen_after_bind(); });
  // Bound and listening already; the loop just has to be running before stop().
  while (!_server->is_running()) std::this_thread::yield();
}

std::string LoopbackServer::BaseUrl() const {
  return std::string(_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(_port);
}

const std::string& LoopbackServer::CaFile() const {
  static const std::string none;
  // Without TLS this refers to a static empty text, so the reference stays valid either way.
  return _cert ? _cert->PemFile() : none;
}

int LoopbackServer::RequestCount() const {
  std::lock_guard lock(_mutex);
  return static_cast<int>(_seen.size());
}

int LoopbackServer::RequestCount(std::string_view path) const {
  std::lock_guard lock(_mutex);
  int n = 0;
  for (auto& s : _seen) n += s.path == path ? 1 : 0;
  return n;
}

std::vector<LoopbackServer::Seen> LoopbackServer::Requests() const {
  std::lock_guard lock(_mutex);
  // A copy, so the caller can read it while handlers go on appending.
  return _seen;
}

void LoopbackServer::WaitAtGate() {
  std::unique_lock lock(_mutex);
  // The gate is not closed again: once open, later calls return at once.
  _gateCv.wait(lock, [this] { return _gateOpen; });
}

void LoopbackServer::OpenGate() {
  {
    std::lock_guard lock(_mutex);
    _gateOpen = true;
  }
  _gateCv.notify_all();
}

}  // namespace qel::devserver
