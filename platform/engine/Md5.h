// The one MD5 of the framework, as content sets store digests: 32 lower-case
// hex digits. Bytes, a whole file, or a stream fed piece by piece whose digest
// can be read at any point without ending it. Nothing here throws: a failure
// comes back as false or no value, and each caller words its own error.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qel::engine {

// The digest of `bytes`; no value when MD5 is not available.
std::optional<std::string> Md5Hex(std::string_view bytes);

// The digest of the file at `path`, read in large pieces; no value and the
// reason in `error` ("cannot open ...", "cannot read ...", "MD5 ... failed").
std::optional<std::string> Md5HexOfFile(const std::string& path, std::string& error);

// A digest fed in pieces.
class Md5Stream {
 public:
  Md5Stream();
  ~Md5Stream();
  Md5Stream(const Md5Stream&) = delete;
  Md5Stream& operator=(const Md5Stream&) = delete;

  // Starts again from no bytes; false when MD5 is not available.
  bool Restart();
  bool Add(std::string_view bytes);
  // The digest of the bytes added so far; adding may go on after it.
  std::optional<std::string> Hex() const;

 private:
  struct State;
  std::unique_ptr<State> _state;
};

}  // namespace qel::engine
