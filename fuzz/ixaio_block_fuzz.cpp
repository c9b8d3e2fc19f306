// libFuzzer entry point: one data block whose header claims a data type, byte order,
// compression, dimensions and raster configuration chosen by the first input bytes, and whose
// binary part is the rest of the input (or the rest deflated by the library, so that the
// inflated bytes are the fuzzer's). The block is read back as every machine type, into
// library memory and into a small caller buffer.
//   byte 0  DataType    (an index into the written names, the aliases and a wrong name)
//   byte 1  ByteOrder   (LowByteFirst, HighByteFirst, FixedByteOrder, a wrong name, none)
//   byte 2  Compression (bits 0-2: None, GzipCompression, ZCompression, a number, a wrong
//           name, none; bit 7: deflate the binary part as gzip, bit 6: as zlib)
//   byte 3  Dim_1, byte 4 Dim_2 (0..254, 255 is -1); byte 5 bit 0-3: DataRasterConfiguration
//           (0 none), bit 4: a Dim_3 of 2, bit 5: a DataValueOffset, bit 6: IXA_BinarySize
//           larger than the part
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cmpr.h"
#include "fuzz_support.h"
#include "ixaio.h"

namespace {

constexpr const char* kDataTypes[] = {
    "UnsignedByte",    "SignedByte",   "UnsignedShort", "SignedShort", "UnsignedInteger",
    "SignedInteger",   "UnsignedLong", "SignedLong",    "FloatValue",  "DoubleValue",
    "LongDoubleValue", "Unused12",     "Invalid",       "Float",       "Double",
    "Unsigned16",      "FloatIEEE128", "Nonsense"};
constexpr const char* kByteOrders[] = {"LowByteFirst", "HighByteFirst", "FixedByteOrder",
                                       "Sideways", nullptr};
constexpr const char* kCompressions[] = {"None", "GzipCompression", "ZCompression", " 2 ", "Bzip",
                                         nullptr};

template <typename T, std::size_t N>
const T& pick(const T (&table)[N], uint8_t byte) {
  return table[byte % N];
}

void add_key(std::string& header, const std::string& key, const std::string& value) {
  header += key + " = " + value + " ;\r\n";
}

long dim_of(uint8_t byte) { return byte == 255 ? -1 : byte; }

void read_back(int stream) {
  int err = 0, status = 0;
  long* dim = nullptr;
  std::size_t size = 0;
  ixa_read_data_dimension(stream, 1, 1, &dim, &size, &err, &status);
  for (int type = InValidMType; type <= EndMType; ++type) {
    dim = nullptr;
    void* data = nullptr;
    size = 0;
    ixa_read_data(stream, 1, 1, &dim, &size, &data, type, &err, &status);
  }
  // A caller buffer of 3 x 2 doubles, which the claimed dimensions may not fit.
  long own_dim[3] = {2, 3, 2};
  long* pdim = own_dim;
  double small[6];
  void* data = small;
  size = sizeof small;
  ixa_read_data(stream, 1, 1, &pdim, &size, &data, MDouble, &err, &status);
  unsigned char bytes[5];
  long byte_dim[3] = {2, 5, 1};
  pdim = byte_dim;
  data = bytes;
  size = sizeof bytes;
  ixa_read_data(stream, 1, 1, &pdim, &size, &data, MUnsignedChar, &err, &status);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const uint8_t* choice = data;
  std::vector<unsigned char> binary(data + 6, data + size);
  const int deflate_method = (choice[2] & 0x80) ? 2 : (choice[2] & 0x40) ? 3 : 0;
  if (deflate_method != 0) {
    std::vector<unsigned char> packed(binary.size() + binary.size() / 2 + 64);
    std::size_t packed_len = 0;
    int errval = 0;
    if (cmpr_deflate(packed.data(), packed.size(), binary.data(), binary.size(), deflate_method,
                     &packed_len, &errval) != 0)
      return 0;
    packed.resize(packed_len);
    binary.swap(packed);
  }

  std::string keys;
  add_key(keys, "IXA_DataBlockID", "1.Image.Psd");
  const std::size_t claimed = binary.size() + ((choice[5] & 0x40) ? 4096 : 0);
  add_key(keys, "IXA_BinarySize", std::to_string(claimed));
  add_key(keys, "DataType", pick(kDataTypes, choice[0]));
  if (const char* order = pick(kByteOrders, choice[1])) add_key(keys, "ByteOrder", order);
  if (const char* cmpr = pick(kCompressions, choice[2] & 0x07)) add_key(keys, "Compression", cmpr);
  add_key(keys, "Dim_1", std::to_string(dim_of(choice[3])));
  add_key(keys, "Dim_2", std::to_string(dim_of(choice[4])));
  if (choice[5] & 0x10) add_key(keys, "Dim_3", "2");
  if (choice[5] & 0x0f) add_key(keys, "DataRasterConfiguration", std::to_string(choice[5] & 0x0f));
  if (choice[5] & 0x20) add_key(keys, "DataValueOffset", "-3");
  // The header padded to a multiple of 512 bytes, as the library writes it.
  std::string header = "{\r\n" + keys;
  const std::size_t netto = header.size() + 4;
  header.append((netto + 511) / 512 * 512 - netto, ' ');
  header += "\r\n}\n";

  const std::string name = fuzz_support::work_dir().file("block.ixa");
  std::string file = header;
  file.append(reinterpret_cast<const char*>(binary.data()), binary.size());
  if (!fuzz_support::write_file(name, file.data(), file.size())) return 0;

  int err = 0, status = 0;
  const int stream = ixa_open_data_file(name.c_str(), "read", &err, &status);
  if (stream >= 0) {
    read_back(stream);
    ixa_close_data_file(stream, &err, &status);
  }
  unlink(name.c_str());
  return 0;
}
