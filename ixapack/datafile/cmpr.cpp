// cmpr: gzip and zlib-stream compression of whole files and of binary parts.
#include "cmpr.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cmpr_internal.h"
#include "filename.h"
#include "strlib.h"

namespace {

using cmpr_internal::kMethodGzip;
using cmpr_internal::kMethodZ;

constexpr std::size_t kChunk = 16384;
// Largest output area handed to zlib in one piece (its counters are 32-bit).
constexpr std::size_t kMaxZPiece = std::size_t{1} << 30;
constexpr int kGzipWindowBits = 15 + 16;  // 15-bit window, gzip wrapper

// Trace level of the module (cmpr_debug); 0 is silent.
int& debug_level() {
  static int level = 0;
  return level;
}

struct ErrText {
  int errval;
  const char* text;
};
constexpr ErrText kErrTexts[] = {
    {Z_ERRNO, "error reading or writing data buffer"},
    {Z_STREAM_ERROR, "invalid compression level"},
    {Z_DATA_ERROR, "invalid or incomplete deflate data"},
    {Z_MEM_ERROR, "out of memory"},
    {Z_VERSION_ERROR, "zlib version mismatch!"},
};

// One extension rule per compression, tried in this order; a match compares the
// first `n` characters of both texts without regard to case.
struct ExtRule {
  const char* ext;
  std::size_t n;
  int type;
};
constexpr ExtRule kExtRules[] = {
    {".Z", 2, kMethodZ}, {".ixagz", 6, kMethodGzip}, {".gz", 3, kMethodGzip}};

bool valid_method(int m) { return m == kMethodGzip || m == kMethodZ; }

void trace(const char* routine, const char* what) {
  if (debug_level()) std::printf("%s %s\n", routine, what);
}

// Owns one zlib inflater; ends it when going out of scope.
class ZStream {
 public:
  ZStream() = default;
  ZStream(const ZStream&) = delete;
  ZStream& operator=(const ZStream&) = delete;
  ~ZStream() { end(); }

  // Initialises the stream for the method; returns a zlib code.
  int init(int method) {
    end();
    strm_ = z_stream{};
    const int ret =
        method == kMethodGzip ? inflateInit2(&strm_, kGzipWindowBits) : inflateInit(&strm_);
    live_ = ret == Z_OK;
    return ret;
  }
  void end() {
    if (live_) inflateEnd(&strm_);
    live_ = false;
  }
  z_stream* get() { return &strm_; }

 private:
  z_stream strm_{};
  bool live_ = false;
};

// The result of one routine: stores the out-arguments and prints the failure line.
class Outcome {
 public:
  Outcome(const char* routine, std::size_t* pconverted, int* perrval)
      : routine_(routine), pconverted_(pconverted), perrval_(perrval) {
    trace(routine_, "BEGIN");
  }
  std::size_t converted = 0;

  int succeed() {
    store(0);
    trace(routine_, "END");
    return 0;
  }
  int fail(int errval) {
    std::fprintf(stderr, "%s: %s (%s)\n", routine_, cmpr_errval2string(errval), cmpr_version());
    return fail_quietly(errval);
  }
  // For a failure that printed its own, clearer line.
  int fail_quietly(int errval) {
    store(errval);
    trace(routine_, "END (failed)");
    return -1;
  }

 private:
  void store(int errval) {
    if (pconverted_) *pconverted_ = converted;
    if (perrval_) *perrval_ = errval;
  }
  const char* routine_;
  std::size_t* pconverted_;
  int* perrval_;
};

// Hands the next piece of a caller's output area to zlib.
class OutArea {
 public:
  OutArea(void* out, std::size_t len) : next_(static_cast<Bytef*>(out)), left_(out ? len : 0) {}
  // Gives zlib a valid output pointer even for an area of no bytes (zlib refuses a
  // null one), then the first piece.
  void start(z_stream* s) {
    static Bytef no_room;
    s->next_out = next_ ? next_ : &no_room;
    s->avail_out = 0;
    refill(s);
  }
  // Refills strm's output when zlib has used up the previous piece.
  void refill(z_stream* s) {
    if (s->avail_out != 0 || left_ == 0) return;
    const std::size_t piece = std::min(left_, kMaxZPiece);
    s->next_out = next_;
    s->avail_out = static_cast<uInt>(piece);
    next_ += piece;
    left_ -= piece;
  }
  bool has_room(const z_stream* s) const { return s->avail_out != 0 || left_ != 0; }

 private:
  Bytef* next_;
  std::size_t left_;
};

// Inflates one stream into a bounded memory area; for gzip, the members that follow it while
// the area is not yet full (a gzip stream may be written as several members). `next_input`
// supplies more compressed bytes through s->next_in/avail_in: it returns 1 when it supplied
// some, 0 when the input allowance is used up, -1 on a read error.
template <typename Source>
int inflate_to_memory(Outcome& res, void* out, std::size_t outlen, int method, Source next_input) {
  if (!valid_method(method) || (out == nullptr && outlen > 0)) return res.fail(Z_ERRNO);
  ZStream zs;
  int ret = zs.init(method);
  if (ret != Z_OK) return res.fail(ret);
  z_stream* s = zs.get();
  OutArea area(out, outlen);
  area.start(s);
  bool input_left = true;
  // A member has ended with room left: whether another member follows is not known until
  // its first bytes are seen. Padding after the last member is no member: it ends the data
  // (the caller sees the short count), while a member cut short after its magic is damage.
  bool probing = false;
  for (;;) {
    if (s->avail_in == 0 && input_left) {
      const int got = next_input(s);
      if (got < 0) return res.fail(Z_ERRNO);
      input_left = got > 0;
    }
    area.refill(s);
    const uInt avail_before = s->avail_out;
    ret = inflate(s, Z_NO_FLUSH);
    const uInt produced = avail_before - s->avail_out;
    res.converted += produced;
    if (probing && (produced > 0 || s->total_in > 2)) probing = false;
    if (ret == Z_STREAM_END) {
      if (method != kMethodGzip || !area.has_room(s)) return res.succeed();
      ret = inflateReset(s);
      if (ret != Z_OK) return res.fail(ret);
      probing = true;
      continue;
    }
    if (ret == Z_NEED_DICT) ret = Z_DATA_ERROR;
    if (probing && ret == Z_DATA_ERROR) return res.succeed();
    if (ret != Z_OK && ret != Z_BUF_ERROR) return res.fail(ret);
    if (s->avail_in == 0 && !input_left) {
      if (probing) return res.succeed();
      std::fprintf(stderr, "inflate should report Z_STREAM_END\n");
      return res.fail(Z_DATA_ERROR);
    }
    // Output full and zlib cannot go on without more room: the data would inflate
    // beyond the buffer. Stop here rather than grow anything.
    if (!area.has_room(s) && ret == Z_BUF_ERROR) return res.fail(Z_ERRNO);
  }
}

// Writes the bytes zlib put into the chunk buffer out and counts them; false when writing
// fails.
bool write_chunk(std::FILE* outp, const std::vector<unsigned char>& out, const z_stream* s,
                 Outcome& res) {
  const std::size_t have = kChunk - s->avail_out;
  if (have != 0 && std::fwrite(out.data(), 1, have, outp) != have) return false;
  if (std::ferror(outp)) return false;
  res.converted += have;
  return true;
}

// The inflating of a whole file: a chunk of input after the other, each member of a gzip
// file after the other, every chunk of output written to outp. With `enough`, the bytes
// written are also kept, and the work stops as soon as `enough` says they suffice.
class FileInflater {
 public:
  FileInflater(Outcome& res, std::FILE* outp, int method, std::uint64_t maxout,
               const CmprEnough* enough)
      : res_(res), outp_(outp), method_(method), maxout_(maxout), enough_(enough) {}

  int run(std::FILE* inp) {
    int ret = zs_.init(method_);
    if (ret != Z_OK) return res_.fail(ret);
    for (;;) {
      const std::size_t n = std::fread(in_.data(), 1, kChunk, inp);
      if (std::ferror(inp)) return res_.fail(Z_ERRNO);
      if (n == 0) break;
      z_stream* s = zs_.get();
      s->next_in = in_.data();
      s->avail_in = static_cast<uInt>(n);
      ret = take_input();
      if (ret == kDone) break;
      if (ret != Z_OK) return ret;
    }
    if (std::fflush(outp_) != 0) return res_.fail(Z_ERRNO);
    // A file cut short (a full disk, a broken transfer) keeps what could be decoded; the
    // reader of the data finds the part that is missing. Said once, so it is not silent.
    if (member_open_ && !stopped_) {
      std::fprintf(stderr,
                   "WARNING: cmpr_inflatefile: the compressed data end inside a stream; "
                   "%llu bytes decoded\n",
                   static_cast<unsigned long long>(res_.converted));
    }
    return res_.succeed();
  }

 private:
  static constexpr int kDone = 1;  // `enough` is satisfied: no more input is read

  // Inflates the input in the stream, member after member; Z_OK when it is all taken, kDone,
  // or the routine's result on failure.
  int take_input() {
    z_stream* s = zs_.get();
    while (s->avail_in > 0) {
      if (member_ended_) {
        // Several members one after the other: decode the rest as a new stream.
        const Bytef* rest = s->next_in;
        const uInt rest_len = s->avail_in;
        const int ret = zs_.init(method_);
        if (ret != Z_OK) return res_.fail(ret);
        s = zs_.get();
        s->next_in = const_cast<Bytef*>(rest);
        s->avail_in = rest_len;
        member_ended_ = false;
      }
      member_open_ = true;
      int ret = Z_OK;
      do {
        s->next_out = out_.data();
        s->avail_out = static_cast<uInt>(kChunk);
        ret = inflate(s, Z_NO_FLUSH);
        if (ret == Z_NEED_DICT) ret = Z_DATA_ERROR;
        if (ret == Z_STREAM_ERROR || ret == Z_DATA_ERROR || ret == Z_MEM_ERROR) {
          return res_.fail(ret);
        }
        const int put = put_output();
        if (put != Z_OK) return put;
      } while (s->avail_out == 0 && ret != Z_STREAM_END);
      if (ret != Z_STREAM_END) return Z_OK;  // all input of this chunk taken
      member_ended_ = true;
      member_open_ = false;
    }
    return Z_OK;
  }

  // Writes the output of the last inflate call; Z_OK, kDone, or the result on failure.
  int put_output() {
    const z_stream* s = zs_.get();
    const std::size_t have = kChunk - s->avail_out;
    if (res_.converted + have > maxout_) {
      std::fprintf(stderr, "cmpr_inflatefile: the data inflate beyond %llu bytes: refused\n",
                   static_cast<unsigned long long>(maxout_));
      return res_.fail_quietly(Z_BUF_ERROR);
    }
    if (!write_chunk(outp_, out_, s, res_)) return res_.fail(Z_ERRNO);
    if (enough_ == nullptr || have == 0) return Z_OK;
    head_.insert(head_.end(), out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(have));
    if (!(*enough_)(std::span<const unsigned char>(head_))) return Z_OK;
    stopped_ = true;
    return kDone;
  }

  Outcome& res_;
  std::FILE* outp_;
  int method_;
  std::uint64_t maxout_;
  const CmprEnough* enough_;
  std::vector<unsigned char> in_ = std::vector<unsigned char>(kChunk);
  std::vector<unsigned char> out_ = std::vector<unsigned char>(kChunk);
  std::vector<unsigned char> head_;  // the bytes written so far, when `enough` looks at them
  ZStream zs_;
  bool member_open_ = false;   // bytes of a member seen, its end not yet
  bool member_ended_ = false;  // the stream in zs_ has ended; another member needs a new one
  bool stopped_ = false;       // `enough` ended the work
};

int inflate_file(Outcome& res, std::FILE* outp, std::FILE* inp, int method, std::uint64_t maxout,
                 const CmprEnough* enough) {
  if (!valid_method(method) || outp == nullptr || inp == nullptr) return res.fail(Z_ERRNO);
  try {
    FileInflater inflater(res, outp, method, maxout, enough);
    return inflater.run(inp);
  } catch (const std::bad_alloc&) {
    return res.fail(Z_MEM_ERROR);
  }
}

// Compresses a file in pieces side by side (see cmpr_internal::deflate_members).
int deflate_file_members(Outcome& res, int method, std::FILE* outp, std::FILE* inp) {
  auto source = [&](unsigned char* scratch, const unsigned char** pdata) -> long {
    const std::size_t n = std::fread(scratch, 1, cmpr_internal::kMemberBytes, inp);
    if (std::ferror(inp)) return -1;
    *pdata = scratch;
    return static_cast<long>(n);
  };
  auto sink = [&](const unsigned char* data, std::size_t len) {
    if (std::fwrite(data, 1, len, outp) != len || std::ferror(outp)) return false;
    res.converted += len;
    return true;
  };
  // The bytes left in the file, for the progress of a long compression.
  std::uint64_t total = 0;
  struct stat st {};
  const long at = std::ftell(inp);
  if (fstat(fileno(inp), &st) == 0 && S_ISREG(st.st_mode) && at >= 0 && st.st_size >= at)
    total = static_cast<std::uint64_t>(st.st_size - at);
  switch (
      cmpr_internal::deflate_members(method, source, sink, cmpr_internal::kMemberBytes, total)) {
    case cmpr_internal::MemberResult::kOk:
      break;
    case cmpr_internal::MemberResult::kNoMemory:
      return res.fail(Z_MEM_ERROR);
    default:
      return res.fail(Z_ERRNO);
  }
  if (std::fflush(outp) != 0) return res.fail(Z_ERRNO);
  return res.succeed();
}

}  // namespace

// ---- File type from the name -------------------------------------------------

int cmpr_checkextension(const char* extension) {
  if (extension == nullptr || extension[0] == '\0') return 1;
  for (const ExtRule& r : kExtRules) {
    if (strlib_ncasecmp(extension, r.ext, r.n) == 0) return r.type;
  }
  return 1;
}

int cmpr_checkfiletype(const char* filename) {
  if (filename == nullptr || filename[0] == '\0') return 1;
  char ext[4096];
  if (filename_extension(ext, sizeof ext, filename) == nullptr) return 1;
  return cmpr_checkextension(ext);
}

char* cmpr_filename(char* buffer, std::size_t buflen, const char* filename, int cmpr_method) {
  if (buffer == nullptr || buflen == 0 || filename == nullptr) return nullptr;
  const char* ext = cmpr_method == kMethodGzip ? ".gz" : cmpr_method == kMethodZ ? ".Z" : "";
  std::snprintf(buffer, buflen, "%s%s", filename, ext);
  return buffer;
}

// ---- Whole files ---------------------------------------------------------------

int cmpr_deflatefile(std::FILE* outp, std::FILE* inp, int cmpr_method, std::size_t* pconverted,
                     int* perrval) {
  Outcome res("cmpr_deflatefile", pconverted, perrval);
  if (!valid_method(cmpr_method) || outp == nullptr || inp == nullptr) return res.fail(Z_ERRNO);
  return deflate_file_members(res, cmpr_method, outp, inp);
}

int cmpr_inflatefile(std::FILE* outp, std::FILE* inp, int cmpr_method, std::size_t* pconverted,
                     int* perrval) {
  return cmpr_inflatefile_bounded(outp, inp, cmpr_method, UINT64_MAX, pconverted, perrval);
}

int cmpr_inflatefile_bounded(std::FILE* outp, std::FILE* inp, int cmpr_method, std::uint64_t maxout,
                             std::size_t* pconverted, int* perrval) {
  Outcome res("cmpr_inflatefile", pconverted, perrval);
  return inflate_file(res, outp, inp, cmpr_method, maxout, nullptr);
}

int cmpr_inflatefile_head(std::FILE* outp, std::FILE* inp, int cmpr_method, std::uint64_t maxout,
                          const CmprEnough& enough, std::size_t* pconverted, int* perrval) {
  Outcome res("cmpr_inflatefile_head", pconverted, perrval);
  return inflate_file(res, outp, inp, cmpr_method, maxout, &enough);
}

// ---- Binary parts --------------------------------------------------------------

int cmpr_frinflate(void* out, std::size_t outlen, std::FILE* inp, std::size_t inplen,
                   int cmpr_method, std::size_t* pconverted, int* perrval) {
  Outcome res("cmpr_frinflate", pconverted, perrval);
  if (inp == nullptr || inplen == 0) return res.succeed();
  try {
    std::vector<unsigned char> in(kChunk);
    std::size_t in_left = inplen;
    auto next_input = [&](z_stream* s) -> int {
      if (in_left == 0) return 0;
      const std::size_t want = std::min(kChunk, in_left);
      const std::size_t n = std::fread(in.data(), 1, want, inp);
      if (std::ferror(inp)) return -1;
      // The file ending early uses up the allowance too.
      in_left = n < want ? 0 : in_left - n;
      s->next_in = in.data();
      s->avail_in = static_cast<uInt>(n);
      return n > 0 ? 1 : 0;
    };
    return inflate_to_memory(res, out, outlen, cmpr_method, next_input);
  } catch (const std::bad_alloc&) {
    return res.fail(Z_MEM_ERROR);
  }
}

int cmpr_inflate(void* out, std::size_t outlen, const void* in, std::size_t inlen, int cmpr_method,
                 std::size_t* pconverted, int* perrval) {
  Outcome res("cmpr_inflate", pconverted, perrval);
  if (in == nullptr || inlen == 0) return res.succeed();
  const Bytef* next = static_cast<const Bytef*>(in);
  std::size_t in_left = inlen;
  auto next_input = [&](z_stream* s) -> int {
    if (in_left == 0) return 0;
    const std::size_t n = std::min(kChunk, in_left);
    s->next_in = const_cast<Bytef*>(next);
    s->avail_in = static_cast<uInt>(n);
    next += n;
    in_left -= n;
    return 1;
  };
  return inflate_to_memory(res, out, outlen, cmpr_method, next_input);
}

namespace {

// Compresses `inlen` bytes into a stream of `method` in pieces of cmpr_internal::kMemberBytes
// of input each and hands them to `sink` in order. `fill` makes bytes [pos, pos + n) in a
// scratch piece, or is null when src holds them all. A sink that returns false, or a fill
// that fails, ends the work with errval -1.
template <typename Sink>
int deflate_pieces(Outcome& res, int method, const unsigned char* src, const CmprFill* fill,
                   std::size_t inlen, Sink&& sink) {
  std::size_t taken = 0;
  auto source = [&](unsigned char* scratch, const unsigned char** pdata) -> long {
    const std::size_t n = std::min(cmpr_internal::kMemberBytes, inlen - taken);
    if (fill == nullptr) {
      *pdata = src + taken;
    } else {
      if (n > 0 && !(*fill)(taken, n, scratch)) return -1;
      *pdata = scratch;
    }
    taken += n;
    return static_cast<long>(n);
  };
  switch (cmpr_internal::deflate_members(method, source, sink, inlen, inlen)) {
    case cmpr_internal::MemberResult::kOk:
      return res.succeed();
    case cmpr_internal::MemberResult::kNoMemory:
      return res.fail(Z_MEM_ERROR);
    default:
      return res.fail(Z_ERRNO);
  }
}

// Writes the pieces of cmpr_deflate_to_file and cmpr_deflate_fill_to_file into outp, never
// more than maxout bytes in all.
int deflate_pieces_to_file(Outcome& res, std::FILE* outp, const unsigned char* src,
                           const CmprFill* fill, std::size_t inlen, int cmpr_method,
                           std::size_t maxout) {
  auto put = [&](const unsigned char* data, std::size_t len) {
    if (len > maxout - res.converted) return false;
    const std::size_t n = std::fwrite(data, 1, len, outp);
    res.converted += n;
    return n == len;
  };
  try {
    return deflate_pieces(res, cmpr_method, src, fill, inlen, put);
  } catch (const std::bad_alloc&) {
    return res.fail(Z_MEM_ERROR);
  }
}

}  // namespace

int cmpr_deflate(void* out, std::size_t outlen, const void* in, std::size_t inlen, int cmpr_method,
                 std::size_t* pconverted, int* perrval) {
  Outcome res("cmpr_deflate", pconverted, perrval);
  if (in == nullptr || inlen == 0) return res.succeed();
  if (!valid_method(cmpr_method) || (out == nullptr && outlen > 0)) return res.fail(Z_ERRNO);
  auto* dest = static_cast<unsigned char*>(out);
  const auto* src = static_cast<const unsigned char*>(in);
  try {
    // A piece that does not fit fills the buffer: the stream cannot end.
    return deflate_pieces(res, cmpr_method, src, nullptr, inlen,
                          [&](const unsigned char* data, std::size_t len) {
                            const std::size_t fits = std::min(len, outlen - res.converted);
                            if (fits != 0) std::memcpy(dest + res.converted, data, fits);
                            res.converted += fits;
                            return fits == len;
                          });
  } catch (const std::bad_alloc&) {
    return res.fail(Z_MEM_ERROR);
  }
}

int cmpr_deflate_to_file(std::FILE* outp, const void* in, std::size_t inlen, int cmpr_method,
                         std::size_t maxout, std::size_t* pconverted, int* perrval) {
  Outcome res("cmpr_deflate_to_file", pconverted, perrval);
  if (in == nullptr || inlen == 0) return res.succeed();
  if (!valid_method(cmpr_method) || outp == nullptr) return res.fail(Z_ERRNO);
  return deflate_pieces_to_file(res, outp, static_cast<const unsigned char*>(in), nullptr, inlen,
                                cmpr_method, maxout);
}

int cmpr_deflate_fill_to_file(std::FILE* outp, std::size_t inlen, const CmprFill& fill,
                              int cmpr_method, std::size_t maxout, std::size_t* pconverted,
                              int* perrval) {
  Outcome res("cmpr_deflate_fill_to_file", pconverted, perrval);
  if (inlen == 0) return res.succeed();
  if (!valid_method(cmpr_method) || outp == nullptr || !fill) return res.fail(Z_ERRNO);
  return deflate_pieces_to_file(res, outp, nullptr, &fill, inlen, cmpr_method, maxout);
}

// ---- Identification ------------------------------------------------------------

const char* cmpr_errval2string(int errval) {
  for (const ErrText& e : kErrTexts) {
    if (e.errval == errval) return e.text;
  }
  return "";
}

const char* cmpr_version(void) {
  static const std::string version =
      std::string("cmpr : V1.10 2016-01-12 -- zlib : ") + zlibVersion();
  return version.c_str();
}

void cmpr_debug(int flag) { debug_level() = flag; }
