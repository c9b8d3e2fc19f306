// file_owner: the one owner of a C stream in the data-file library. Every file that the
// library opens (data files, their temporary images, external binary parts, BSL header
// files) is held by an OwnedFile, so that no return path can leak a FILE* or close one whose
// buffer is already gone. Header-only and free of the library's types, so that the BSL
// reader below the Ixa module uses the same owner.
#ifndef ORBIS_FILE_OWNER_H
#define ORBIS_FILE_OWNER_H

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <new>

namespace datafile {

// The one deleter of C streams in the system. It cannot report: a writer closes its file
// with close_checked before it lets go of it.
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Closes a file that was written and tells whether everything written reached the system:
// false when an earlier write failed, when the buffered rest cannot be written or when the
// close itself fails (errno then says why). Closing no file succeeds.
inline bool close_checked(FilePtr& file) {
  if (!file) return true;
  std::FILE* f = file.release();
  const bool written = std::ferror(f) == 0 && std::fflush(f) == 0;
  const int saved = errno;
  const bool closed = std::fclose(f) == 0;
  if (!written) errno = saved;
  return written && closed;
}

// An owned file descriptor (closed on destruction); -1 holds none.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// An open C stream with, optionally, its own stdio buffer. The stream writes through that
// buffer up to fclose, so the buffer is released only after the stream is closed (in
// close, in reset, in the destructor and when another file is moved in).
class OwnedFile {
 public:
  OwnedFile() = default;
  explicit OwnedFile(std::FILE* file) : file_(file) {}
  OwnedFile(OwnedFile&& other) noexcept = default;
  OwnedFile& operator=(OwnedFile&& other) noexcept {
    if (this != &other) {
      reset();
      file_ = std::move(other.file_);
      buffer_ = std::move(other.buffer_);
    }
    return *this;
  }
  OwnedFile(const OwnedFile&) = delete;
  OwnedFile& operator=(const OwnedFile&) = delete;
  ~OwnedFile() { reset(); }

  // Null when the name is null or fopen fails.
  static OwnedFile open(const char* name, const char* mode) {
    return OwnedFile(name ? std::fopen(name, mode) : nullptr);
  }
  // An anonymous temporary file, removed by the system when closed.
  static OwnedFile temporary() { return OwnedFile(std::tmpfile()); }

  std::FILE* get() const { return file_.get(); }
  explicit operator bool() const { return file_ != nullptr; }

  // Gives the stream a full buffer of `size` bytes. On failure the stream stays open with
  // the system's buffer.
  enum class Buffering { kSet, kNoMemory, kRefused };
  Buffering set_buffer(std::size_t size) {
    if (!file_) return Buffering::kRefused;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
    if (!buffer) return Buffering::kNoMemory;
    if (std::setvbuf(file_.get(), buffer.get(), _IOFBF, size) != 0) return Buffering::kRefused;
    buffer_ = std::move(buffer);
    return Buffering::kSet;
  }

  // Closes the stream; fclose's result (0, or EOF when the last write failed). Closing
  // nothing succeeds.
  int close() {
    const int rc = file_ ? std::fclose(file_.release()) : 0;
    buffer_.reset();
    return rc;
  }

  // Closes without looking at the result: for files given up after an earlier failure.
  void reset() {
    file_.reset();
    buffer_.reset();
  }

 private:
  std::unique_ptr<std::FILE, FileCloser> file_;
  std::unique_ptr<char[]> buffer_;
};

}  // namespace datafile

#endif
