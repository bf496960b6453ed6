// A buffered file stream whose block and byte reads and writes are virtual, so
// a derived stream can transform the bytes. Arguments outside the array throw
// std::out_of_range, I/O failures FileStreamError naming the file. Sharing modes
// are accepted but not enforced (POSIX has no mandatory sharing).
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace qel::engine {

enum class FileMode { CreateNew = 1, Create = 2, Open = 3, OpenOrCreate = 4, Truncate = 5, Append = 6 };
enum class FileAccess { Read = 1, Write = 2, ReadWrite = 3 };
enum class FileShare { None = 0, Read = 1, Write = 2, ReadWrite = 3, Delete = 4 };
enum class SeekOrigin { Begin = 0, Current = 1, End = 2 };

class FileStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class FileStream {
 public:
  static constexpr int DefaultBufferSize = 4096;

  // Read-write access (write only for Append), shared reading, default buffer.
  FileStream(const std::string& path, FileMode mode);
  FileStream(const std::string& path, FileMode mode, FileAccess access, FileShare share, int bufferSize,
             bool useAsync);
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;
  // Flushes and closes; a failing flush here is logged, not thrown.
  virtual ~FileStream();

  // Up to `count` bytes into array[offset, offset + count); 0 at the end of the file.
  virtual int Read(std::span<std::uint8_t> array, int offset, int count);
  // `count` bytes from array[offset, offset + count).
  virtual void Write(std::span<const std::uint8_t> array, int offset, int count);
  // The next byte, or -1 at the end of the file.
  virtual int ReadByte();
  virtual void WriteByte(std::uint8_t value);

  std::int64_t Seek(std::int64_t offset, SeekOrigin origin);
  std::int64_t Position() const;
  void SetPosition(std::int64_t position) { Seek(position, SeekOrigin::Begin); }
  std::int64_t Length() const;
  void Flush();
  void Close();

  bool CanRead() const { return _fd >= 0 && (static_cast<int>(_access) & 1); }
  bool CanWrite() const { return _fd >= 0 && (static_cast<int>(_access) & 2); }
  bool IsOpen() const { return _fd >= 0; }
  const std::string& Name() const { return _path; }

 protected:
  // The unbuffered-by-subclass block operations, for derived streams.
  int ReadBlock(std::uint8_t* dst, int count);
  void WriteBlock(const std::uint8_t* src, int count);
  // Throws std::out_of_range unless [offset, offset + count) lies in an array of `size`.
  static void CheckRange(std::size_t size, int offset, int count);

 private:
  [[noreturn]] void Fail(const std::string& what) const;
  void RequireOpen() const;
  void FlushWrites();
  void DropReadAhead();

  std::string _path;
  FileAccess _access;
  int _fd = -1;
  std::vector<std::uint8_t> _buffer;
  std::size_t _readPos = 0, _readLen = 0;  // read-ahead in _buffer
  std::size_t _writeLen = 0;               // pending writes in _buffer
  bool _append = false;
  std::int64_t _appendStart = 0;
};

}  // namespace qel::engine
