// bslio: the BSL header-file reader and its table of open header files.
#include "bslio.h"

#include <unistd.h>

#include <array>
#include <bit>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "file_owner.h"
#include "ixaio.h"

namespace {

constexpr std::size_t kMaxLineChars = BslBufferSize - 1;
constexpr long kItemBytes = 4;  // every BSL item is a 4-byte float

// One memory of a BSL set. Frames are not stored one by one: their position follows
// from the frame number, so where a frame lies is worked out when it is asked for.
struct BslMemory {
  std::string MemoryKey;  // memory number as decimal text
  std::string FileName;   // binary file name as written
  std::string Indicator;  // the indicator line
  long Dim1 = 0;
  long Dim2 = 0;
  long Frames = 0;
};

struct BslFile {
  std::string Name;             // header file name as given
  std::string Path;             // its directory with a trailing "/"
  datafile::OwnedFile Channel;  // with its BslBufferSize buffer
  std::string FirstHeader;
  std::string SecondHeader;
  std::vector<BslMemory> MemoryList;
  BslDataSpec Spec;  // the record handed out by read_bsl_data_spec
};

// The open BSL files of the process, by stream.
std::array<std::unique_ptr<BslFile>, MaxBslFiles>& bsl_files() {
  static std::array<std::unique_ptr<BslFile>, MaxBslFiles> files;
  return files;
}

BslFile* bsl_file(int stream) {
  if (stream < 0 || stream >= MaxBslFiles) return nullptr;
  return bsl_files()[static_cast<std::size_t>(stream)].get();
}

bool is_blank(int c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && is_blank(s[b])) ++b;
  while (e > b && is_blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

enum class LineRead { kLine, kEnd, kError };

// Reads one line ended by CR, LF or CR LF; keeps at most kMaxLineChars characters
// and skips the rest of a longer line, so that it does not shift the following
// lines. kEnd when the file ends before any character of a line.
LineRead read_line(std::FILE* f, std::string* line) {
  line->clear();
  int c = std::getc(f);
  if (c == EOF) return std::ferror(f) ? LineRead::kError : LineRead::kEnd;
  while (c != EOF && c != '\n' && c != '\r') {
    if (line->size() < kMaxLineChars) line->push_back(static_cast<char>(c));
    c = std::getc(f);
  }
  if (c == '\r') {
    const int next = std::getc(f);
    if (next != '\n' && next != EOF) std::ungetc(next, f);
  }
  if (std::ferror(f)) return LineRead::kError;
  *line = trim(*line);
  return LineRead::kLine;
}

// Splits an indicator line into integers (base 10) until the text is used up; a
// rest that is not white space and not a number counts as one more entry. Keeps the
// first three values; returns the number of entries.
int parse_indicator(const std::string& text, long long first[3]) {
  const char* p = text.c_str();
  int count = 0;
  while (*p != '\0') {
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(p, &end, 10);
    if (end == p) {
      while (is_blank(*p)) ++p;
      if (*p != '\0') ++count;
      break;
    }
    if (count < 3) first[count] = errno == ERANGE ? -1 : v;  // out of range: refused later
    ++count;
    p = end;
  }
  return count;
}

// Checks the sizes of a memory: they must be usable as file offsets.
bool sizes_ok(long long dim1, long long dim2, long long frames) {
  if (dim1 < 0 || dim2 < 0 || frames < 0) return false;
  if (frames > BslMaxFrames) return false;
  long long frame_len = 0;
  if (__builtin_mul_overflow(dim1, dim2, &frame_len)) return false;
  if (__builtin_mul_overflow(frame_len, static_cast<long long>(kItemBytes), &frame_len))
    return false;
  long long total = 0;
  if (__builtin_mul_overflow(frame_len, frames, &total)) return false;
  return total <= LONG_MAX;
}

std::string directory_of(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  if (slash != std::string::npos) return name.substr(0, slash + 1);
  std::vector<char> cwd(4096);
  if (getcwd(cwd.data(), cwd.size()) == nullptr) return std::string();
  std::string dir = cwd.data();
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

// Parses the header file: the two title lines, then the memories.
bool read_bsl_header(BslFile* bf) {
  std::string line;
  if (read_line(bf->Channel.get(), &line) != LineRead::kLine) return false;
  bf->FirstHeader = line;
  if (read_line(bf->Channel.get(), &line) != LineRead::kLine) return false;
  bf->SecondHeader = line;
  long total_frames = 0;
  for (long n = 1;; ++n) {
    std::string indicator, file_name;
    const LineRead r1 = read_line(bf->Channel.get(), &indicator);
    if (r1 == LineRead::kError) return false;
    if (r1 == LineRead::kEnd) return true;
    const LineRead r2 = read_line(bf->Channel.get(), &file_name);
    if (r2 == LineRead::kError) return false;
    if (r2 == LineRead::kEnd) return true;  // an incomplete last pair is ignored

    long long first[3] = {0, 0, 0};
    if (parse_indicator(indicator, first) < BslIndicNumber) return false;
    if (!sizes_ok(first[0], first[1], first[2])) return false;
    total_frames += static_cast<long>(first[2]);
    if (total_frames > BslMaxFrames) return false;
    BslMemory m;
    m.MemoryKey = std::to_string(n);
    m.FileName = file_name;
    m.Indicator = indicator;
    m.Dim1 = static_cast<long>(first[0]);
    m.Dim2 = static_cast<long>(first[1]);
    m.Frames = static_cast<long>(first[2]);
    bf->MemoryList.push_back(std::move(m));
  }
}

const BslMemory* memory_of(const BslFile* bf, long memnum) {
  if (memnum < 1 || static_cast<unsigned long>(memnum) > bf->MemoryList.size()) return nullptr;
  return &bf->MemoryList[static_cast<std::size_t>(memnum - 1)];
}

const char* fopen_mode(const char* mode) {
  if (mode == nullptr) return nullptr;
  if (std::strcmp(mode, "read") == 0) return "rb";
  if (std::strcmp(mode, "old") == 0 || std::strcmp(mode, "any") == 0) return "rb+";
  return nullptr;
}

}  // namespace

int open_bsl_file(const char* FileName, const char* mode) {
  if (FileName == nullptr) return -1;
  const char* fmode = fopen_mode(mode);
  if (fmode == nullptr) return -1;
  int stream = -1;
  for (int i = 0; i < MaxBslFiles; ++i) {
    if (!bsl_files()[static_cast<std::size_t>(i)]) {
      stream = i;
      break;
    }
  }
  if (stream < 0) return -1;
  try {
    auto bf = std::make_unique<BslFile>();
    bf->Name = FileName;
    bf->Path = directory_of(bf->Name);
    if (bf->Path.empty()) return -1;
    bf->Channel = datafile::OwnedFile::open(FileName, fmode);
    if (bf->Channel.set_buffer(BslBufferSize) != datafile::OwnedFile::Buffering::kSet) return -1;
    if (!read_bsl_header(bf.get())) return -1;
    bsl_files()[static_cast<std::size_t>(stream)] = std::move(bf);
    return stream;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

int read_bsl_file_headers(int stream, const char** first_header, const char** second_header) {
  const BslFile* bf = bsl_file(stream);
  if (bf == nullptr) return -1;
  if (first_header) *first_header = bf->FirstHeader.c_str();
  if (second_header) *second_header = bf->SecondHeader.c_str();
  return 0;
}

int bsl_memory_range(int stream, long* minmem, long* maxmem) {
  const BslFile* bf = bsl_file(stream);
  if (bf == nullptr || bf->MemoryList.empty()) return -1;
  if (minmem) *minmem = 1;
  if (maxmem) *maxmem = static_cast<long>(bf->MemoryList.size());
  return 0;
}

int bsl_frame_range(int stream, long memnum, long* minfra, long* maxfra) {
  const BslFile* bf = bsl_file(stream);
  if (bf == nullptr) return -1;
  const BslMemory* m = memory_of(bf, memnum);
  if (m == nullptr || m->Frames < 1) return -1;
  if (minfra) *minfra = 1;
  if (maxfra) *maxfra = m->Frames;
  return 0;
}

const BslDataSpec* read_bsl_data_spec(int stream, long memnum, long franum) {
  BslFile* bf = bsl_file(stream);
  if (bf == nullptr) return nullptr;
  const BslMemory* m = memory_of(bf, memnum);
  if (m == nullptr || franum < 1 || franum > m->Frames) return nullptr;
  try {
    BslDataSpec& s = bf->Spec;
    s.BinaryFileName =
        m->FileName.size() > 0 && m->FileName[0] == '/' ? m->FileName : bf->Path + m->FileName;
    const long frame_len = m->Dim1 * m->Dim2 * kItemBytes;  // checked when parsed
    s.BinaryFilePos = (franum - 1) * frame_len;
    s.BinaryFileLen = static_cast<std::uint64_t>(frame_len);
    s.Data = nullptr;
    s.Dim[0] = 2;
    s.Dim[1] = m->Dim1;
    s.Dim[2] = m->Dim2;
    s.DataType = FloatIEEE32;
    s.ByteOrder = std::endian::native == std::endian::little ? LowByteFirst : HighByteFirst;
    s.RasterConfiguration = 1;
    s.Compression = UnCompressed;
    return &s;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

int close_bsl_file(int stream) {
  if (bsl_file(stream) == nullptr) return -1;
  std::unique_ptr<BslFile> bf = std::move(bsl_files()[static_cast<std::size_t>(stream)]);
  return bf->Channel.close() == 0 ? 0 : -1;
}
