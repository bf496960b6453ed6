/*
 * Reads and writes a POSIX descriptor through one buffer that holds either read-ahead or pending
 * writes, not both. Public reads and writes end in ReadBlock and WriteBlock; the first flushes
 * pending writes and the second drops unread read-ahead, so the kernel's offset is right before
 * the direction changes. Position and Length correct the kernel's figures for what is still
 * buffered.
 */
#include "platform/engine/FileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/engine/Log.h"

namespace qel::engine {

FileStream::FileStream(const std::string& path, FileMode mode)
    : FileStream(path, mode, mode == FileMode::Append ? FileAccess::Write : FileAccess::ReadWrite, FileShare::Read,
                 DefaultBufferSize, false) {}

FileStream::FileStream(const std::string& path, FileMode mode, FileAccess access, FileShare /*share*/,
                       int bufferSize, bool /*useAsync*/)
    : _path(path), _access(access) {
  if (bufferSize < 0) throw std::out_of_range("the buffer size must not be negative");
  // The access values work as bits: Read is 1, Write is 2 and ReadWrite is 3.
  const bool writes = static_cast<int>(access) & 2;
  const bool reads = static_cast<int>(access) & 1;
  if (!reads && !writes) throw std::invalid_argument("no access asked for '" + path + "'");
  int flags = O_CLOEXEC | (reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY);
  switch (mode) {
    case FileMode::CreateNew: flags |= O_CREAT | O_EXCL; break;
    case FileMode::Create: flags |= O_CREAT | O_TRUNC; break;
    case FileMode::Open: break;
    case FileMode::OpenOrCreate: flags |= O_CREAT; break;
    case FileMode::Truncate: flags |= O_TRUNC; break;
    case FileMode::Append: flags |= O_CREAT; break;
    default: throw std::invalid_argument("unknown file mode for '" + path + "'");
  }
  // Argument checks come before open, because O_CREAT and O_TRUNC would already have changed the
  // disk by the time a later check refused the call.
  if (!writes && mode != FileMode::Open && mode != FileMode::OpenOrCreate)
    throw std::invalid_argument("this file mode needs write access: '" + path + "'");
  if (mode == FileMode::Append && reads) throw std::invalid_argument("appending allows writing only: '" + path + "'");
  _fd = ::open(path.c_str(), flags, 0644);
  if (_fd < 0) Fail("cannot open");
  struct stat st {};
  if (::fstat(_fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(_fd);
    // The destructor doesn't run when a constructor throws, so the descriptor is closed by hand;
    // errno is set afterwards because close may change it.
    _fd = -1;
    errno = EISDIR;
    Fail("cannot open");
  }
  // A size of 0 becomes one byte, which makes every non-empty request at least as large as the
  // buffer and so sends it straight to the descriptor.
  _buffer.resize(static_cast<std::size_t>(std::max(bufferSize, 1)));
  if (mode == FileMode::Append) {
    _append = true;
    // Remembers where the existing data ends; Seek refuses targets below this.
    _appendStart = ::lseek(_fd, 0, SEEK_END);
  }
}

FileStream::~FileStream() {
  // An exception leaving a destructor would end the program.
  try {
    Close();
  } catch (const std::exception& e) {
    Log::Error(std::string("FileStream: ") + e.what());
  }
}

// Reads errno, so call it directly after the system call that failed.
void FileStream::Fail(const std::string& what) const {
  throw FileStreamError(what + " '" + _path + "': " + std::strerror(errno));
}

void FileStream::RequireOpen() const {
  if (_fd < 0) throw FileStreamError("the stream of '" + _path + "' is closed");
}

// Compares count with the room left after offset rather than adding the two, so nothing can
// overflow. With size 10 and offset 8, a count of 3 exceeds the 2 left and throws; offset 10 with
// count 0 passes.
void FileStream::CheckRange(std::size_t size, int offset, int count) {
  if (offset < 0 || count < 0 || static_cast<std::size_t>(offset) > size ||
      static_cast<std::size_t>(count) > size - static_cast<std::size_t>(offset))
    throw std::out_of_range("offset and count lie outside the array");
}

void FileStream::FlushWrites() {
  std::size_t done = 0;
  while (done < _writeLen) {
    const ssize_t n = ::write(_fd, _buffer.data() + done, _writeLen - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Keep what was not written, so a later flush can try again.
      std::memmove(_buffer.data(), _buffer.data() + done, _writeLen - done);
      // If 60 of 100 bytes went out before the error, the other 40 now lie at the front and
      // _writeLen is 40.
      _writeLen -= done;
      Fail("cannot write");
    }
    done += static_cast<std::size_t>(n);
  }
  _writeLen = 0;
}

void FileStream::DropReadAhead() {
  // The kernel's offset is ahead of the reader by the unread bytes. With 4096 bytes fetched and 10
  // consumed, it moves back 4086, so a write lands at byte 10.
  if (_readLen > _readPos) ::lseek(_fd, -static_cast<off_t>(_readLen - _readPos), SEEK_CUR);
  _readPos = _readLen = 0;
}

// May return fewer bytes than asked before the end of the file, since leftover read-ahead is
// handed out without topping it up. A caller that needs them all must loop until it gets 0.
int FileStream::ReadBlock(std::uint8_t* dst, int count) {
  RequireOpen();
  if (!CanRead()) throw FileStreamError("the stream of '" + _path + "' is not open for reading");
  FlushWrites();
  if (count <= 0) return 0;
  const auto want = static_cast<std::size_t>(count);
  if (_readPos < _readLen) {
    const std::size_t n = std::min(want, _readLen - _readPos);
    std::memcpy(dst, _buffer.data() + _readPos, n);
    _readPos += n;
    return static_cast<int>(n);
  }
  // The read-ahead is used up here, so a large request can bypass the buffer without skipping
  // bytes.
  if (want >= _buffer.size()) {
    for (;;) {
      const ssize_t n = ::read(_fd, dst, want);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) Fail("cannot read");
      return static_cast<int>(n);
    }
  }
  ssize_t n;
  do {
    n = ::read(_fd, _buffer.data(), _buffer.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) Fail("cannot read");
  _readPos = 0;
  _readLen = static_cast<std::size_t>(n);
  const std::size_t take = std::min(want, _readLen);
  std::memcpy(dst, _buffer.data(), take);
  _readPos = take;
  return static_cast<int>(take);
}

void FileStream::WriteBlock(const std::uint8_t* src, int count) {
  RequireOpen();
  if (!CanWrite()) throw FileStreamError("the stream of '" + _path + "' is not open for writing");
  DropReadAhead();
  if (count <= 0) return;
  const auto n = static_cast<std::size_t>(count);
  if (_writeLen + n > _buffer.size()) FlushWrites();
  // Earlier pending bytes were flushed just above, so writing directly keeps the order.
  if (n >= _buffer.size()) {
    std::size_t done = 0;
    while (done < n) {
      const ssize_t w = ::write(_fd, src + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) Fail("cannot write");
      done += static_cast<std::size_t>(w);
    }
    return;
  }
  std::memcpy(_buffer.data() + _writeLen, src, n);
  _writeLen += n;
}

int FileStream::Read(std::span<std::uint8_t> array, int offset, int count) {
  CheckRange(array.size(), offset, count);
  return ReadBlock(array.data() + offset, count);
}

void FileStream::Write(std::span<const std::uint8_t> array, int offset, int count) {
  CheckRange(array.size(), offset, count);
  WriteBlock(array.data() + offset, count);
}

// Goes to ReadBlock, not to the virtual Read, so a derived stream that transforms bytes in Read
// must override this too. WriteByte and Write are related in the same way.
int FileStream::ReadByte() {
  std::uint8_t b = 0;
  return ReadBlock(&b, 1) == 1 ? b : -1;
}

void FileStream::WriteByte(std::uint8_t value) { WriteBlock(&value, 1); }

std::int64_t FileStream::Position() const {
  RequireOpen();
  const off_t os = ::lseek(_fd, 0, SEEK_CUR);
  // After a 4096-byte fill with 10 bytes consumed this gives 4096 - 4086 = 10; with 5 bytes
  // pending at offset 0 it gives 5.
  return static_cast<std::int64_t>(os) - static_cast<std::int64_t>(_readLen - _readPos) +
         static_cast<std::int64_t>(_writeLen);
}

std::int64_t FileStream::Length() const {
  RequireOpen();
  struct stat st {};
  if (::fstat(_fd, &st) != 0) Fail("cannot read the length of");
  // Pending writes may reach past the size on disk: 20 bytes pending at offset 100 of a 100-byte
  // file give 120, but at offset 10 the length stays 100.
  return std::max<std::int64_t>(st.st_size, ::lseek(_fd, 0, SEEK_CUR) + static_cast<std::int64_t>(_writeLen));
}

std::int64_t FileStream::Seek(std::int64_t offset, SeekOrigin origin) {
  RequireOpen();
  std::int64_t base = 0;
  if (origin == SeekOrigin::Current) base = Position();
  if (origin == SeekOrigin::End) base = Length();
  // The target is worked out while the buffer still counts towards Position and Length, and a
  // refused target leaves the stream as it was.
  const std::int64_t target = base + offset;
  if (target < 0) throw FileStreamError("cannot seek before the start of '" + _path + "'");
  if (_append && target < _appendStart)
    throw FileStreamError("cannot seek into the data '" + _path + "' held before it was opened for appending");
  FlushWrites();
  // Read-ahead can be dropped without moving the offset back, since the seek below is absolute.
  _readPos = _readLen = 0;
  if (::lseek(_fd, static_cast<off_t>(target), SEEK_SET) < 0) Fail("cannot seek in");
  return target;
}

void FileStream::Flush() {
  RequireOpen();
  FlushWrites();
}

void FileStream::Close() {
  if (_fd < 0) return;
  try {
    FlushWrites();
  } catch (...) {
    ::close(_fd);
    _fd = -1;
    // The descriptor is given up even when the flush fails, so the pending bytes are lost and a
    // second Close does nothing.
    throw;
  }
  const int rc = ::close(_fd);
  _fd = -1;
  if (rc != 0) Fail("cannot close");
}

}  // namespace qel::engine
