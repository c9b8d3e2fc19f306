// Writes the data files that the Python reader's tests read, through the C++ data-file
// library, into the folder given as the only argument. Every array holds known values, a
// formula of its indices that the tests compute again (see the comment of each writer), so
// the tests compare values exactly. Exit status 0 when every file was written, else 1 with
// a message naming the step.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cmpr.h"
#include "ixaio.h"

namespace {

std::string g_dir;

[[noreturn]] void fail(const std::string& what, int err) {
  std::fprintf(stderr, "write_cases: %s failed (error value %d)\n", what.c_str(), err);
  std::exit(1);
}

std::string path(const char* name) { return g_dir + "/" + name; }

int open_new(const std::string& name, const char* mode = "new") {
  int err = 0, status = 0;
  const int s = ixa_open_data_file(name.c_str(), mode, &err, &status);
  if (s < 0 || status != 0) fail("open " + name, err);
  return s;
}

void close_file(int s, const std::string& name) {
  int err = 0, status = 0;
  ixa_close_data_file(s, &err, &status);
  if (status != 0) fail("close " + name, err);
}

void header(int s, long number, int chain, const char* key, const std::string& value) {
  int err = 0, status = 0;
  if (ixa_write_header_line(s, number, chain, key, value.c_str(), &err, &status) != 1) {
    fail(std::string("header key ") + key, err);
  }
}

// Stores items of type T in the given byte order.
template <typename T>
std::string stored(const std::vector<T>& items, BOrder order) {
  std::string bytes(items.size() * sizeof(T), '\0');
  std::memcpy(bytes.data(), items.data(), bytes.size());
  if (order != ixa_byteorder()) {
    for (std::size_t i = 0; i < bytes.size(); i += sizeof(T)) {
      std::reverse(bytes.begin() + static_cast<long>(i),
                   bytes.begin() + static_cast<long>(i + sizeof(T)));
    }
  }
  return bytes;
}

void write_raw(int s, long number, int chain, const std::vector<long>& dim,
               const std::string& bytes, DType type, long offset, BOrder order, long raster) {
  int err = 0, status = 0;
  if (ixa_write_data_raw(s, number, chain, dim.data(), bytes.data(), type, offset, order, raster,
                         &err, &status) != 1) {
    fail(std::string("raw data of block ") + std::to_string(number), err);
  }
}

template <typename T>
void write_data(int s, long number, int chain, const std::vector<long>& dim,
                const std::vector<T>& items, MType mtype) {
  int err = 0, status = 0;
  if (ixa_write_data(s, number, chain, dim.data(), items.data(), mtype, &err, &status) != 1) {
    fail(std::string("data of block ") + std::to_string(number), err);
  }
}

// ---- Every data type in both byte orders ---------------------------------------------------
//
// types_low.ixa and types_high.ixa: block t (the DType number, 1 to 10) holds a 5 x 3 array
// (Dim_1 = 5, Dim_2 = 3) of type t; with b = i1 + 10 i2 its items are
//   1 u8  10 b + 5             2 i8  10 b - 120
//   3 u16 2000 b + 7           4 i16 2500 b - 30000
//   5 u32 170000000 b + 3      6 i32 170000000 b - 2000000000
//   7 u64 7e17 b + 1           8 i64 7e17 (b - 12) + 5
//   9 f32 (b - 7) / 3 in float arithmetic, 10 f64 (b - 7) / 3 in double arithmetic.

constexpr long kTypeDim1 = 5, kTypeDim2 = 3;

template <typename T, typename F>
std::vector<T> by_index(long dim1, long dim2, F f) {
  std::vector<T> v;
  for (long i2 = 0; i2 < dim2; ++i2) {
    for (long i1 = 0; i1 < dim1; ++i1) v.push_back(f(i1 + 10 * i2));
  }
  return v;
}

std::string type_items(DType type, BOrder order) {
  const long d1 = kTypeDim1, d2 = kTypeDim2;
  switch (type) {
    case Unsigned8:
      return stored(by_index<std::uint8_t>(d1, d2, [](long b) { return 10 * b + 5; }), order);
    case Signed8:
      return stored(by_index<std::int8_t>(d1, d2, [](long b) { return 10 * b - 120; }), order);
    case Unsigned16:
      return stored(by_index<std::uint16_t>(d1, d2, [](long b) { return 2000 * b + 7; }), order);
    case Signed16:
      return stored(by_index<std::int16_t>(d1, d2, [](long b) { return 2500 * b - 30000; }), order);
    case Unsigned32:
      return stored(by_index<std::uint32_t>(d1, d2, [](long b) { return 170000000u * b + 3; }),
                    order);
    case Signed32:
      return stored(
          by_index<std::int32_t>(d1, d2, [](long b) { return 170000000 * b - 2000000000; }), order);
    case Unsigned64:
      return stored(
          by_index<std::uint64_t>(d1, d2, [](long b) { return 700000000000000000ull * b + 1; }),
          order);
    case Signed64:
      return stored(by_index<std::int64_t>(
                        d1, d2, [](long b) { return 700000000000000000ll * (b - 12) + 5; }),
                    order);
    case FloatIEEE32:
      return stored(
          by_index<float>(d1, d2, [](long b) { return static_cast<float>(b - 7) / 3.0f; }), order);
    case FloatIEEE64:
      return stored(
          by_index<double>(d1, d2, [](long b) { return static_cast<double>(b - 7) / 3.0; }), order);
    default:
      fail("type table", 0);
  }
}

void write_types(const char* name, BOrder order) {
  const int s = open_new(path(name));
  for (int t = Unsigned8; t <= FloatIEEE64; ++t) {
    write_raw(s, t, 1, {2, kTypeDim1, kTypeDim2}, type_items(static_cast<DType>(t), order),
              static_cast<DType>(t), 0, order, 1);
  }
  close_file(s, path(name));
}

// ---- The library's usual writer: images, variances, another chain, texts -------------------
//
// Images of 7 x 4 floats with b = i1 + 10 i2: block 1 of chain 1 holds 0.5 b + 1, block 1 of
// the variances (memory -1) 0.25 b, block 1 of memory 2 (chain Image.Psd.2) the same as
// memory 1 times -2. Block 2 of memory 1 holds 3-D doubles of 2 x 3 x 4 (Dim_1 = 2) with
// items i1 + 10 i2 + 100 i3. Block 3 of memory 1 has header keys but no data. Block 1 has
// the texts of kTitle and kLongTitle (3000 characters: "x" followed by the digits 0..9
// repeated) under "Title" and "Remark".

const char* const kTitle = " spheres; {r = 10 nm} \\ \"q\"\nsecond line";

std::string long_title() {
  std::string t = "x";
  while (t.size() < 3000) t += static_cast<char>('0' + (t.size() - 1) % 10);
  return t;
}

void write_images(const std::string& name, bool general_keys) {
  const int s = open_new(name);
  if (general_keys) {  // the general block takes keys only before any data block
    header(s, 0, 0, "Title", "general title");
    header(s, 0, 0, "Dummy", "-1");
  }
  const std::vector<long> dim = {2, 7, 4};
  header(s, 1, 1, "Title", kTitle);
  header(s, 1, 1, "Remark", long_title());
  write_data(s, 1, 1, dim, by_index<float>(7, 4, [](long b) { return 0.5f * b + 1; }), MFloat);
  write_data(s, 1, -1, dim, by_index<float>(7, 4, [](long b) { return 0.25f * b; }), MFloat);
  write_data(s, 1, 2, dim, by_index<float>(7, 4, [](long b) { return -2 * (0.5f * b + 1); }),
             MFloat);
  std::vector<double> cube;
  for (long i3 = 0; i3 < 4; ++i3) {
    for (long i2 = 0; i2 < 3; ++i2) {
      for (long i1 = 0; i1 < 2; ++i1) cube.push_back(static_cast<double>(i1 + 10 * i2 + 100 * i3));
    }
  }
  write_data(s, 2, 1, {3, 2, 3, 4}, cube, MDouble);
  header(s, 3, 1, "Title", "no data");
  close_file(s, name);
}

// ---- Compressed binary parts -----------------------------------------------------------------
//
// parts_gzip.ixa and parts_z.ixa: block 1 holds 64 x 32 floats (b = i1 + 100 i2) 0.5 b, block
// 2 the same size of SignedInteger items b - 1000; each binary part is compressed.

void write_compressed_parts(const char* name, DCompression compression) {
  ixa_set_datacompression(compression);
  const int s = open_new(path(name));
  const std::vector<long> dim = {2, 64, 32};
  std::vector<float> f;
  std::vector<int> n;
  for (long i2 = 0; i2 < 32; ++i2) {
    for (long i1 = 0; i1 < 64; ++i1) {
      f.push_back(0.5f * static_cast<float>(i1 + 100 * i2));
      n.push_back(static_cast<int>(i1 + 100 * i2 - 1000));
    }
  }
  write_data(s, 1, 1, dim, f, MFloat);
  write_data(s, 2, 1, dim, n, MInteger);
  close_file(s, path(name));
  ixa_set_datacompression(0);
}

// ---- Whole compressed files, appended members ------------------------------------------------
//
// appended.ixa.gz: created with block 1, then opened for appending and given block 2; each
// is a 6 x 5 float image with items b + 1000 n (b = i1 + 10 i2, n the block number).

void write_appended() {
  const std::string name = path("appended.ixa.gz");
  const std::vector<long> dim = {2, 6, 5};
  for (long n = 1; n <= 2; ++n) {
    const int s = open_new(name, n == 1 ? "new" : "append");
    write_data(s, n, 1, dim,
               by_index<float>(6, 5, [n](long b) { return static_cast<float>(b + 1000 * n); }),
               MFloat);
    close_file(s, name);
  }
}

// ---- Raster configurations, value offsets, an item type numpy lacks -------------------------
//
// raster.ixa: block r (1 to 8) holds a 4 x 3 SignedInteger array (Dim_1 = 4, Dim_2 = 3, the
// normal orientation's sizes) stored in raster configuration r with the stored items
// 1000 r + k (k the position in the file); blocks 100 + r for r in 9, 17, 30, 48 hold
// 3 x 4 x 2 arrays in the same way. raster_normal.ixa holds the same blocks as the C++
// library reads them (converted into configuration 1).
//
// offset.ixa: block 1 UnsignedShort b with DataValueOffset -10, block 2 SignedByte b - 50
// with offset 1000, block 3 FloatValue b / 4 with offset 5, block 4 Unsigned64
// 2^63 + b with offset -2^62, all 5 x 3 (b = i1 + 10 i2), stored high byte first.
//
// quad.ixa: block 1 of QuadrupleValue items (16 zero bytes each), 2 x 2.

void write_raster() {
  const std::string name = path("raster.ixa");
  const std::string normal = path("raster_normal.ixa");
  struct Case {
    long raster, number;
    std::vector<long> dim;
  };
  std::vector<Case> cases;
  for (long r = 1; r <= 8; ++r) cases.push_back({r, r, {2, 4, 3}});
  for (long r : {9L, 17L, 30L, 48L}) cases.push_back({r, 100 + r, {3, 3, 4, 2}});

  int s = open_new(name);
  for (const Case& c : cases) {
    long count = 1;
    for (long i = 1; i <= c.dim[0]; ++i) count *= c.dim[static_cast<std::size_t>(i)];
    std::vector<std::int32_t> items;
    for (long k = 0; k < count; ++k)
      items.push_back(static_cast<std::int32_t>(1000 * c.raster + k));
    write_raw(s, c.number, 1, c.dim, stored(items, LowByteFirst), Signed32, 0, LowByteFirst,
              c.raster);
  }
  close_file(s, name);

  int err = 0, status = 0;
  const int in = ixa_open_data_file(name.c_str(), "read", &err, &status);
  if (in < 0) fail("open " + name + " for reading", err);
  const int out = open_new(normal);
  for (const Case& c : cases) {
    long* dim = nullptr;
    std::size_t size = 0;
    void* data = nullptr;
    if (ixa_read_data(in, c.number, 1, &dim, &size, &data, MInteger, &err, &status) != 1) {
      fail("reading back block " + std::to_string(c.number), err);
    }
    const std::vector<long> dims(dim, dim + dim[0] + 1);
    if (ixa_write_data(out, c.number, 1, dims.data(), data, MInteger, &err, &status) != 1) {
      fail("writing normal block " + std::to_string(c.number), err);
    }
  }
  close_file(out, normal);
  close_file(in, name);
}

void write_offsets() {
  const std::string name = path("offset.ixa");
  const int s = open_new(name);
  const std::vector<long> dim = {2, kTypeDim1, kTypeDim2};
  const long d1 = kTypeDim1, d2 = kTypeDim2;
  write_raw(s, 1, 1, dim,
            stored(by_index<std::uint16_t>(d1, d2, [](long b) { return b; }), HighByteFirst),
            Unsigned16, -10, HighByteFirst, 1);
  write_raw(s, 2, 1, dim,
            stored(by_index<std::int8_t>(d1, d2, [](long b) { return b - 50; }), HighByteFirst),
            Signed8, 1000, HighByteFirst, 1);
  write_raw(s, 3, 1, dim,
            stored(by_index<float>(d1, d2, [](long b) { return static_cast<float>(b) / 4; }),
                   HighByteFirst),
            FloatIEEE32, 5, HighByteFirst, 1);
  write_raw(s, 4, 1, dim,
            stored(by_index<std::uint64_t>(d1, d2, [](long b) { return (1ull << 63) + b; }),
                   HighByteFirst),
            Unsigned64, -(1L << 62), HighByteFirst, 1);
  close_file(s, name);
}

// ---- Compressed parts and files as the readers meet them, checked with the library too -------
//
// The noise of seed s: n floats 1 + h / 2^23 with h = (((k + 1000003 s) * 2654435761) mod
// 2^32) >> 9 for k = 0, 1, ...; deflate packs them to about four fifths.
//
// big.ixa: a 513 x 513 image of the noise of seed 1, block 1 with a gzip part, block 2 with a
// Z part; each part holds more than one 1 MiB piece of the parallel writer.
// old_members.ixa: block 1 of big.ixa as older versions stored it, its gzip part made of one
// member per MiB (each made by the library from its piece).
// tiny.ixa: 2 x 2 floats 1.5, -2, 3.25, 1e30 in block 1 (gzip part) and block 2 (Z part):
// deflate cannot shrink them, the streams are longer than the 16 bytes they hold.
// cut.ixa.gz: three 128 x 128 images of the noise of seeds 1, 2, 3 in a gzip file, cut
// inside the binary part of image 3.

std::vector<float> noise(std::size_t n, std::uint64_t seed) {
  std::vector<float> v(n);
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint64_t h = ((k + 1000003 * seed) * 2654435761u % (std::uint64_t{1} << 32)) >> 9;
    v[k] = 1.0f + static_cast<float>(h) / 8388608.0f;
  }
  return v;
}

std::string read_bytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) fail("reading " + name, 0);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) fail("writing " + name, 0);
}

// Reads block `number` of memory 1 through the library: true when it holds `want`.
bool library_reads(const std::string& name, long number, const std::vector<float>& want) {
  int err = 0, status = 0;
  const int s = ixa_open_data_file(name.c_str(), "read", &err, &status);
  if (s < 0) fail("open " + name + " for reading", err);
  long* dim = nullptr;
  std::size_t size = 0;
  void* data = nullptr;
  const bool read = ixa_read_data(s, number, 1, &dim, &size, &data, MFloat, &err, &status) == 1;
  const bool same = read && dim[0] == 2 &&
                    static_cast<std::size_t>(dim[1] * dim[2]) == want.size() &&
                    std::memcmp(data, want.data(), want.size() * sizeof(float)) == 0;
  close_file(s, name);
  return same;
}

void write_floats(const std::string& name, const std::vector<std::pair<long, DCompression>>& blocks,
                  long side1, long side2, const std::vector<float>& items) {
  const int s = open_new(name);
  for (const auto& [number, compression] : blocks) {
    ixa_set_datacompression(compression);
    write_data(s, number, 1, {2, side1, side2}, items, MFloat);
  }
  ixa_set_datacompression(0);
  close_file(s, name);
  for (const auto& block : blocks) {
    if (!library_reads(name, block.first, items)) fail("reading back " + name, 0);
  }
}

// old_members.ixa from the first block of big.ixa (a file of one block would do as well):
// the part's one stream replaced by a member per MiB, the block's IXA_BinarySize by the new
// length, written in the same number of digits so that the header keeps its length.
void write_old_members(const std::vector<float>& items) {
  const std::string one = path("old_one.ixa");
  write_floats(one, {{1, GzipCompression}}, 513, 513, items);
  const std::string file = read_bytes(one);
  std::remove(one.c_str());
  const std::size_t end = file.find("\r\n}\n");
  const std::string key = "IXA_BinarySize = ";
  const std::size_t at = file.find(key);
  if (end == std::string::npos || at == std::string::npos || at > end)
    fail("old_members header", 0);
  const std::size_t value = at + key.size();
  const std::size_t digits = file.find_first_not_of("0123456789", value) - value;

  std::string members;
  const auto* bytes = reinterpret_cast<const unsigned char*>(items.data());
  const std::size_t total = items.size() * sizeof(float), piece = std::size_t{1} << 20;
  for (std::size_t pos = 0; pos < total; pos += piece) {
    const std::size_t n = std::min(piece, total - pos);
    std::string packed(n + 1024, '\0');
    std::size_t len = 0;
    int errval = 0;
    if (cmpr_deflate(packed.data(), packed.size(), bytes + pos, n, GzipCompression, &len,
                     &errval) != 0) {
      fail("old_members member", errval);
    }
    members.append(packed, 0, len);
  }
  members.resize((members.size() + 511) / 512 * 512, ' ');  // padded as the library pads
  const std::string size = std::to_string(members.size());
  if (size.size() != digits) fail("old_members size digits", 0);
  const std::string name = path("old_members.ixa");
  write_bytes(name, file.substr(0, value) + size +
                        file.substr(value + digits, end + 4 - value - digits) + members);
  if (!library_reads(name, 1, items)) fail("reading back " + name, 0);
}

void write_cut_gzip() {
  const std::string whole = path("cut_whole.ixa.gz");
  const int s = open_new(whole);
  for (long n = 1; n <= 3; ++n) write_data(s, n, 1, {2, 128, 128}, noise(128 * 128, n), MFloat);
  close_file(s, whole);
  const std::string packed = read_bytes(whole);
  std::remove(whole.c_str());
  // Image data take nearly all of the stream, each image a third: 85 % lies inside image 3.
  const std::string name = path("cut.ixa.gz");
  write_bytes(name, packed.substr(0, packed.size() * 85 / 100));
  for (long n = 1; n <= 3; ++n) {
    if (library_reads(name, n, noise(128 * 128, n)) != (n < 3)) fail("reading back " + name, 0);
  }
}

void write_compressed_cases() {
  const std::vector<float> big = noise(513 * 513, 1);
  write_floats(path("big.ixa"), {{1, GzipCompression}, {2, ZCompression}}, 513, 513, big);
  write_old_members(big);
  write_floats(path("tiny.ixa"), {{1, GzipCompression}, {2, ZCompression}}, 2, 2,
               {1.5f, -2.0f, 3.25f, 1e30f});
  write_cut_gzip();
}

void write_quad() {
  const std::string name = path("quad.ixa");
  const int s = open_new(name);
  write_raw(s, 1, 1, {2, 2, 2}, std::string(4 * 16, '\0'), FloatIEEE128, 0, LowByteFirst, 1);
  close_file(s, name);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_cases <folder>\n");
    return 1;
  }
  g_dir = argv[1];
  write_types("types_low.ixa", LowByteFirst);
  write_types("types_high.ixa", HighByteFirst);
  for (const char* name : {"images.ixa", "images.ixa.gz", "images.ixa.Z"}) {
    write_images(path(name), false);
  }
  ixa_general_block(1);
  for (const char* name : {"general.ixa", "general.ixa.gz"}) write_images(path(name), true);
  ixa_general_block(0);
  write_compressed_parts("parts_gzip.ixa", GzipCompression);
  write_compressed_parts("parts_z.ixa", ZCompression);
  write_appended();
  write_raster();
  write_offsets();
  write_quad();
  write_compressed_cases();
  return 0;
}
