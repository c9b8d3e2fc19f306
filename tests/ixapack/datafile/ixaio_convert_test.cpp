// Tests of the item layer of the data-file library: vocabularies, type conversion with
// value offsets and clipping, byte swapping and dimension arithmetic.
#include "ixaio_convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// --- vocabularies ---

TEST(IxaVocabulary, EnumValuesAreTheFormatCodes) {
  // The numbers are written into files and option values; they may never move.
  EXPECT_EQ(0, InValidDType);
  EXPECT_EQ(3, Unsigned16);
  EXPECT_EQ(9, FloatIEEE32);
  // Unused12 holds code 12, so EndDType, one past the last data type code, is 13; sizes and names
  // for 12 are tested below as a sizeless "UnAssigned" type.
  EXPECT_EQ(12, Unused12);
  EXPECT_EQ(13, EndDType);
  // MFloat and FloatIEEE32 share the code 9; the later tests treat the machine codes from
  // MUnsignedChar up to MDouble as one contiguous range of convertible types.
  EXPECT_EQ(9, MFloat);
  EXPECT_EQ(11, MLongDouble);
  EXPECT_EQ(12, EndMType);
  EXPECT_EQ(1, LowByteFirst);
  EXPECT_EQ(2, HighByteFirst);
  EXPECT_EQ(3, EndBOrder);
  EXPECT_EQ(1, UnCompressed);
  EXPECT_EQ(3, ZCompression);
  EXPECT_EQ(4, EndDCompression);
  // RoutineFailed is the -1 that the conversion tests below expect whenever a conversion is
  // refused.
  EXPECT_EQ(-1, RoutineFailed);
  EXPECT_EQ(36, DataConversionFailed);
  EXPECT_EQ(39, NotNdData);
  EXPECT_EQ(55, NoKeyGiven);
}

// One row per data type: its printed name, two more spellings the lookup must accept, its stored
// size, and the machine type it maps to with that type's printed name and size.
struct DTypeCase {
  DType type;
  const char* name;
  const char* alias1;
  const char* alias2;
  std::size_t bytes;
  MType machine;
  const char* machine_name;
  std::size_t machine_bytes;
};

// The rows expect 8 bytes for long and 16 for long double, so they hold only where the platform's
// types have those sizes; the Unused12 row expects size 0 and no machine type.
const DTypeCase kDTypeCases[] = {
    {Unsigned8, "UnsignedByte", "Unsigned8", "UnsignedByte", 1, MUnsignedChar, "unsigned char", 1},
    {Signed8, "SignedByte", "Signed8", "SignedByte", 1, MChar, "char", 1},
    {Unsigned16, "UnsignedShort", "Unsigned16", "UnsignedShort", 2, MUnsignedShort,
     "unsigned short", 2},
    {Signed16, "SignedShort", "Signed16", "SignedShort", 2, MShort, "short", 2},
    {Unsigned32, "UnsignedInteger", "Unsigned32", "UnsignedLong", 4, MUnsignedInteger,
     "unsigned int", 4},
    {Signed32, "SignedInteger", "Signed32", "SignedLong", 4, MInteger, "int", 4},
    {Unsigned64, "Unsigned64", "Unsigned64", "Unsigned64", 8, MUnsignedLong, "unsigned long", 8},
    {Signed64, "Signed64", "Signed64", "Signed64", 8, MLong, "long", 8},
    {FloatIEEE32, "FloatValue", "FloatIEEE32", "Float", 4, MFloat, "float", 4},
    {FloatIEEE64, "DoubleValue", "FloatIEEE64", "Double", 8, MDouble, "double", 8},
    {FloatIEEE128, "QuadrupleValue", "FloatIEEE128", "Quadruple", 16, MLongDouble, "long double",
     16},
    {Unused12, "UnAssigned", "UnAssigned", "UnAssigned", 0, InValidMType, "Invalid", 0},
};

// Each char goes through unsigned char before std::tolower, because passing a negative char value
// to tolower is undefined.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Checks name to type and back, each alias, the lowercased first alias, and the data-to-machine
// type mapping in both directions.
TEST(IxaVocabulary, DataTypeNamesSizesAndMachineTypes) {
  for (const DTypeCase& c : kDTypeCases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(c.name, ixa_datatype2string(c.type));
    EXPECT_EQ(c.type, ixa_string2datatype(c.name));
    EXPECT_EQ(c.type, ixa_string2datatype(c.alias1));
    EXPECT_EQ(c.type, ixa_string2datatype(c.alias2));
    EXPECT_EQ(c.type, ixa_string2datatype(lower(c.alias1).c_str()));
    EXPECT_EQ(c.bytes, ixa_data_sizeof(c.type));
    EXPECT_EQ(c.machine, ixa_datatype2machinetype(c.type));
    EXPECT_STREQ(c.machine_name, ixa_machinetype2string(c.machine));
    EXPECT_EQ(c.machine_bytes, ixa_machine_sizeof(c.machine));
    // The reverse mapping is skipped for Unused12 because InValidMType maps back to InValidDType,
    // not to Unused12.
    if (c.machine != InValidMType) {
      EXPECT_EQ(c.type, ixa_machinetype2datatype(c.machine));
    }
  }
}

// Blanks inside and around a name are ignored as well as case; "Short" alone is no alias, and
// "Invalid", though printed for unknown types, is not accepted as input.
TEST(IxaVocabulary, DataTypeLookupIgnoresCaseAndBlanksAndRejectsTheRest) {
  EXPECT_EQ(Unsigned16, ixa_string2datatype("unsignedshort"));
  EXPECT_EQ(Unsigned16, ixa_string2datatype(" Unsigned Short\t"));
  EXPECT_EQ(InValidDType, ixa_string2datatype("Short"));
  EXPECT_EQ(InValidDType, ixa_string2datatype(""));
  EXPECT_EQ(InValidDType, ixa_string2datatype(nullptr));
  EXPECT_EQ(InValidDType, ixa_string2datatype("Invalid"));
  EXPECT_STREQ("Invalid", ixa_datatype2string(InValidDType));
  EXPECT_STREQ("Invalid", ixa_datatype2string(EndDType));
  // 15 lies past EndDType, so it tests an out-of-range value the enum can still hold.
  EXPECT_STREQ("Invalid", ixa_datatype2string(static_cast<DType>(15)));
  EXPECT_EQ(0u, ixa_data_sizeof(EndDType));
  EXPECT_EQ(0u, ixa_machine_sizeof(EndMType));
  EXPECT_EQ(InValidMType, ixa_datatype2machinetype(static_cast<DType>(15)));
  EXPECT_EQ(InValidDType, ixa_machinetype2datatype(InValidMType));
  EXPECT_EQ(InValidDType, ixa_machinetype2datatype(EndMType));
}

TEST(IxaVocabulary, CompressionNames) {
  struct Case {
    const char* text;
    DCompression value;
  };
  // Besides names, the digits 1 to 3 are accepted as the enum's own codes, blanks around them are
  // ignored, and "0", "4" or a digit with trailing text like "2x" are refused.
  const Case kCases[] = {{"None", UnCompressed},
                         {"UnCompressed", UnCompressed},
                         {"NoSpecificValue", UnCompressed},
                         {"1", UnCompressed},
                         {"GzipCompression", GzipCompression},
                         {"gzip", GzipCompression},
                         {"2", GzipCompression},
                         {" 2 ", GzipCompression},
                         {"ZCompression", ZCompression},
                         {"z", ZCompression},
                         {"3", ZCompression},
                         {"0", InValidDCompression},
                         {"4", InValidDCompression},
                         {"2x", InValidDCompression},
                         {"bzip2", InValidDCompression},
                         {"", InValidDCompression}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.value, ixa_string2compression(c.text));
  }
  EXPECT_EQ(InValidDCompression, ixa_string2compression(nullptr));
  EXPECT_STREQ("None", ixa_compression2string(UnCompressed));
  EXPECT_STREQ("GzipCompression", ixa_compression2string(GzipCompression));
  EXPECT_STREQ("ZCompression", ixa_compression2string(ZCompression));
  EXPECT_STREQ("Invalid", ixa_compression2string(EndDCompression));
}

// "FixedByteOrder" names EndBOrder in both directions, while common spellings such as "BigEndian"
// are not recognised.
TEST(IxaVocabulary, ByteOrderNamesAndMachineOrder) {
  EXPECT_EQ(LowByteFirst, ixa_string2byteorder("lowbytefirst"));
  EXPECT_EQ(HighByteFirst, ixa_string2byteorder("HighByteFirst"));
  EXPECT_EQ(EndBOrder, ixa_string2byteorder("FixedByteOrder"));
  EXPECT_EQ(InValidBOrder, ixa_string2byteorder("BigEndian"));
  EXPECT_EQ(InValidBOrder, ixa_string2byteorder(nullptr));
  EXPECT_STREQ("LowByteFirst", ixa_byteorder2string(LowByteFirst));
  EXPECT_STREQ("HighByteFirst", ixa_byteorder2string(HighByteFirst));
  EXPECT_STREQ("FixedByteOrder", ixa_byteorder2string(EndBOrder));

  // The probe 0x0102 has 0x02 as its first byte in memory on a low-byte-first machine, so the test
  // derives the machine order itself and compares.
  const std::uint16_t probe = 0x0102;
  unsigned char first = 0;
  std::memcpy(&first, &probe, 1);
  const BOrder machine = first == 0x02 ? LowByteFirst : HighByteFirst;
  EXPECT_EQ(machine, ixa_byteorder());
  EXPECT_FALSE(ixa_needs_swap(machine));
  EXPECT_TRUE(ixa_needs_swap(machine == LowByteFirst ? HighByteFirst : LowByteFirst));
  // Because EndBOrder never equals the machine order, any caller passing it gets a swap for items
  // larger than one byte.
  EXPECT_TRUE(ixa_needs_swap(EndBOrder));  // "FixedByteOrder" is never the machine's
}

// Level 0 prints one row per real data type, 11 rows from UnsignedByte to QuadrupleValue with no
// title; level 1 adds a title line first and the UnAssigned row last, 13 lines.
TEST(IxaVocabulary, DataTypeTableOfTheHelpText) {
  testing::internal::CaptureStdout();
  ixa_showdatatypes(0);
  const std::string brief = testing::internal::GetCapturedStdout();
  testing::internal::CaptureStdout();
  ixa_showdatatypes(1);
  const std::string full = testing::internal::GetCapturedStdout();

  // Data type names are right-aligned in 16 columns, machine names in 15 after "= ", and byte
  // sizes in 5.
  const std::string ushort_line =
      "   UnsignedShort (    2 bytes) =  unsigned short (    2 bytes)\n";
  const std::string quad_line = "  QuadrupleValue (   16 bytes) =     long double (   16 bytes)\n";
  const std::string unused_line =
      "      UnAssigned (    0 bytes) =         Invalid (    0 bytes)\n";
  const std::string title = "        DataType               =     MachineType\n";
  EXPECT_EQ(11, std::count(brief.begin(), brief.end(), '\n'));
  EXPECT_EQ(0u, brief.find("    UnsignedByte (    1 bytes) =   unsigned char (    1 bytes)\n"));
  EXPECT_NE(std::string::npos, brief.find(ushort_line));
  EXPECT_NE(std::string::npos, brief.find(quad_line));
  EXPECT_EQ(std::string::npos, brief.find("UnAssigned"));
  EXPECT_EQ(13, std::count(full.begin(), full.end(), '\n'));
  EXPECT_EQ(0u, full.find(title));
  // Finding the row at the string's size minus the row's size proves it is the very last line of
  // the full table.
  EXPECT_EQ(full.size() - unused_line.size(), full.find(unused_line));
}

// --- item conversion ---

// Writes one value of machine type t (exactly representable by the test's choice).
void put(MType t, long double v, void* p) {
  // Each case narrows v with static_cast and copies the bytes with memcpy, so p needs no alignment
  // for the type; the callers pass unsigned char buffers.
  switch (t) {
    case MUnsignedChar: {
      auto x = static_cast<unsigned char>(v);
      std::memcpy(p, &x, sizeof x);
      break;
    }
    case MChar: {
      auto x = static_cast<signed char>(v);
      std::memcpy(p, &x, sizeof x);
      break;
    }
    case MUnsignedShort: {
      auto x = static_cast<unsigned short>(v);
      std::memcpy(p, &x, sizeof x);
      break;
    }
    case MShort: {
      auto x = static_cast<short>(v);
      std::memcpy(p, &x, sizeof x);
      break;
    }
    case MUnsignedInteger: {
      auto x = static_cast<unsigned int>(v);
      std::memcpy(p, &x, sizeof x);
      break;
    }
    case MInteger: {
      auto x = static_cast<int>(v);
      std::memcpy(p, &x, sizeof x);
      break;
    }
    case MUnsignedLong: {
      auto x = static_cast<unsigned long>(v);
      std::memcpy(p, &x, sizeof x);
      break;
    }
    case MLong: {
      auto x = static_cast<long>(v);
      std::memcpy(p, &x, sizeof x);
      break;
    }
    case MFloat: {
      auto x = static_cast<float>(v);
      std::memcpy(p, &x, sizeof x);
      break;
    }
    case MDouble: {
      auto x = static_cast<double>(v);
      std::memcpy(p, &x, sizeof x);
      break;
    }
    // v is already long double, so it is copied without a cast.
    case MLongDouble:
      std::memcpy(p, &v, sizeof v);
      break;
    // FAIL returns from the function, which gtest allows only because put returns void.
    default:
      FAIL() << "bad type";
  }
}

// Reads through memcpy so an unaligned byte buffer is fine, and widens to long double so every
// machine type can be compared as one type.
template <class T>
long double read_as(const void* p) {
  T x;
  std::memcpy(&x, p, sizeof x);
  return static_cast<long double>(x);
}

// The inverse of put; an unknown machine type yields NaN, which expect_same accepts only where a
// NaN was expected.
long double get(MType t, const void* p) {
  switch (t) {
    case MUnsignedChar:
      return read_as<unsigned char>(p);
    case MChar:
      return read_as<signed char>(p);
    case MUnsignedShort:
      return read_as<unsigned short>(p);
    case MShort:
      return read_as<short>(p);
    case MUnsignedInteger:
      return read_as<unsigned int>(p);
    case MInteger:
      return read_as<int>(p);
    case MUnsignedLong:
      return read_as<unsigned long>(p);
    case MLong:
      return read_as<long>(p);
    case MFloat:
      return read_as<float>(p);
    case MDouble:
      return read_as<double>(p);
    case MLongDouble:
      return read_as<long double>(p);
    default:
      return std::nanl("");
  }
}

// NaN never compares equal to itself, so an expected NaN is checked with isnan instead of
// EXPECT_EQ.
void expect_same(long double expected, long double actual) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << actual;
  } else {
    EXPECT_EQ(expected, actual);
  }
}

constexpr long double kInf = std::numeric_limits<long double>::infinity();
const long double kNaN = std::nanl("");

// One single-item conversion: the source value and machine type, the offset added to it, the
// destination machine type and the value expected there.
struct ItemCase {
  const char* what;
  MType src_type;
  long double src;
  long offset;
  MType dest_type;
  long double expected;
};

// Worked cases: -2.5 gives floor(-2.5 + 0.5) = -2; 0.4 with offset 1 gives floor(1.9) = 1; 255 -
// 300 = -45 fits a short; 2^64 - 1 plus LONG_MIN is exactly 2^63 - 1, so it is LONG_MAX without
// clipping; LONG_MIN + LONG_MAX = -1; 16777217 becomes 16777216 in float; 2^64 - 1 rounds to 2^64
// in double.
const ItemCase kItemCases[] = {
    // float → integer: floor(v + 0.5 + offset), clipped
    {"1.5 rounds up", MFloat, 1.5, 0, MUnsignedShort, 2},
    {"2.5 rounds up", MFloat, 2.5, 0, MUnsignedShort, 3},
    {"-0.5 rounds to 0", MFloat, -0.5, 0, MUnsignedShort, 0},
    {"70000 clips to 65535", MFloat, 70000, 0, MUnsignedShort, 65535},
    {"-2.5 rounds towards +inf", MDouble, -2.5, 0, MShort, -2},
    {"-1e30 clips to 0", MFloat, -1e30L, 0, MUnsignedShort, 0},
    {"offset before rounding", MDouble, 0.4, 1, MInteger, 1},
    {"1e30 clips to LONG_MAX", MDouble, 1e30L, 0, MLong, LONG_MAX},
    {"2^63 clips to LONG_MAX", MDouble, 9223372036854775808.0L, 0, MLong, LONG_MAX},
    {"below 2^63 converts", MDouble, 9.2e18L, 0, MLong, 9200000000000000000.0L},
    {"-2^63 is LONG_MIN", MDouble, -9223372036854775808.0L, 0, MLong, LONG_MIN},
    {"2^31 clips to INT_MAX", MDouble, 2147483648.0L, 0, MInteger, INT_MAX},
    {"NaN gives 0", MFloat, kNaN, 0, MInteger, 0},
    {"NaN gives 0 with offset", MDouble, kNaN, 7, MShort, 0},
    {"+inf gives max", MDouble, kInf, 0, MInteger, INT_MAX},
    {"-inf gives min", MFloat, -kInf, 0, MLong, LONG_MIN},
    // integer → integer: exact sum, clipped
    {"ushort max to short", MUnsignedShort, 65535, 0, MShort, 32767},
    {"char min to ushort", MChar, -128, 0, MUnsignedShort, 0},
    {"int below short", MInteger, -70000, 0, MShort, -32768},
    {"uint max to int", MUnsignedInteger, 4294967295.0L, 0, MInteger, INT_MAX},
    {"ulong max to long", MUnsignedLong, 18446744073709551615.0L, 0, MLong, LONG_MAX},
    {"ulong max plus LONG_MIN", MUnsignedLong, 18446744073709551615.0L, LONG_MIN, MLong, LONG_MAX},
    {"LONG_MAX + 1 clips", MLong, LONG_MAX, 1, MLong, LONG_MAX},
    {"LONG_MIN - 1 clips", MLong, LONG_MIN, -1, MLong, LONG_MIN},
    {"LONG_MIN + LONG_MAX", MLong, LONG_MIN, LONG_MAX, MLong, -1},
    {"uchar plus offset", MUnsignedChar, 255, -300, MShort, -45},
    {"stored ushort with offset -10", MUnsignedShort, 100, -10, MFloat, 90},
    // → float and double
    {"(float) v + (float) offset", MLong, 16777217, 0, MFloat, 16777216},
    {"float offset", MFloat, 1.5, 5, MFloat, 6.5},
    {"double offset", MInteger, -3, 1000000, MDouble, 999997},
    // (float) of a double beyond float's range is an infinity; just above FLT_MAX (by less
    // than half of its step 2^104) it rounds to FLT_MAX, from half a step on to infinity.
    {"1e300 overflows to infinity", MDouble, 1e300L, 0, MFloat, kInf},
    {"-1e300 overflows to -infinity", MDouble, -1e300L, 0, MFloat, -kInf},
    {"FLT_MAX + 2^102 rounds to FLT_MAX", MDouble, static_cast<double>(FLT_MAX) + 0x1p102, 0,
     MFloat, FLT_MAX},
    {"-FLT_MAX - 2^102 rounds to -FLT_MAX", MDouble, -static_cast<double>(FLT_MAX) - 0x1p102, 0,
     MFloat, -FLT_MAX},
    {"FLT_MAX + 2^103 rounds to infinity", MDouble, static_cast<double>(FLT_MAX) + 0x1p103, 0,
     MFloat, kInf},
    {"infinity stays", MDouble, kInf, 0, MFloat, kInf},
    {"NaN stays", MDouble, kNaN, 0, MFloat, kNaN},
    {"ulong max to double", MUnsignedLong, 18446744073709551615.0L, 0, MDouble,
     18446744073709551616.0L},
};

// Both buffers are 16 zeroed bytes, large enough for any machine type including long double, and
// each call converts one item.
TEST(IxaMachine2Machine, ValuesRoundingAndClipping) {
  for (const ItemCase& c : kItemCases) {
    SCOPED_TRACE(c.what);
    unsigned char src[16] = {};
    unsigned char dest[16] = {};
    put(c.src_type, c.src, src);
    // ASSERT stops the loop at the first refused conversion, since the destination would then hold
    // nothing meaningful to read.
    ASSERT_EQ(0, ixa_machine2machine(dest, c.dest_type, src, c.offset, c.src_type, 1));
    expect_same(c.expected, get(c.dest_type, dest));
  }
}

// The ten destinations are the types up to MDouble; MLongDouble and every invalid code must be
// refused on either side.
TEST(IxaMachine2Machine, SupportedAndRefusedTypePairs) {
  const MType kDestinations[] = {MUnsignedChar,    MChar,    MUnsignedShort, MShort,
                                 MUnsignedInteger, MInteger, MUnsignedLong,  MLong,
                                 MFloat,           MDouble};
  // 0 to 15 covers every valid and invalid value the enum can hold.
  for (int d = 0; d < 16; ++d) {
    for (int s = 0; s < 16; ++s) {
      const auto dest_type = static_cast<MType>(d);
      const auto src_type = static_cast<MType>(s);
      // A pair counts as supported only when the destination is in the list and the source code
      // lies between MUnsignedChar and MDouble.
      const bool supported = std::find(std::begin(kDestinations), std::end(kDestinations),
                                       dest_type) != std::end(kDestinations) &&
                             s >= MUnsignedChar && s <= MDouble;
      SCOPED_TRACE(std::to_string(d) + " <- " + std::to_string(s));
      // 32 bytes hold two items of any type; the first 16 bytes are 1 and the rest 0.
      unsigned char src[2 * 16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
      unsigned char dest[2 * 16];
      // The 0xAB fill lets the test see that a refused call returned -1 without writing any byte.
      std::memset(dest, 0xAB, sizeof dest);
      const int rc = ixa_machine2machine(dest, dest_type, src, 3, src_type, 2);
      EXPECT_EQ(supported ? 0 : -1, rc);
      if (!supported) {
        EXPECT_TRUE(std::all_of(std::begin(dest), std::end(dest), [](unsigned char b) {
          return b == 0xAB;
        })) << "a refused conversion wrote into the destination";
      }
    }
  }
}

TEST(IxaMachine2Machine, InPlaceWideningAndNarrowing) {
  // ushort → double in one buffer (destination larger: walked from the end)
  const unsigned short values[] = {0, 1, 65535, 300, 7};
  const std::size_t n = std::size(values);
  // The buffer is sized for the larger type, double, so the widening result fits in the same
  // memory.
  std::vector<unsigned char> buffer(n * sizeof(double));
  std::memcpy(buffer.data(), values, sizeof values);
  // Offset -1 makes each double values[i] - 1, e.g. 0 becomes -1.0 and 65535 becomes 65534.0.
  ASSERT_EQ(0, ixa_machine2machine(buffer.data(), MDouble, buffer.data(), -1, MUnsignedShort, n));
  for (std::size_t i = 0; i < n; ++i)
    EXPECT_EQ(values[i] - 1.0, get(MDouble, buffer.data() + i * sizeof(double))) << i;

  // and back to short in place (destination smaller: walked from the front)
  ASSERT_EQ(0, ixa_machine2machine(buffer.data(), MShort, buffer.data(), 1, MDouble, n));
  for (std::size_t i = 0; i < n; ++i)
    EXPECT_EQ(std::min<int>(values[i], 32767), get(MShort, buffer.data() + i * sizeof(short))) << i;
}

// EXPECT_EXIT runs each call in a child process and matches the exit code 255 and the message
// written to stderr.
TEST(IxaMachine2Machine, NullBufferEndsTheProgram) {
  float f = 0;
  EXPECT_EXIT(ixa_machine2machine(nullptr, MFloat, &f, 0, MFloat, 1), testing::ExitedWithCode(255),
              "SEVERE: ixa_machine2machine: NULL pointer");
  EXPECT_EXIT(ixa_bswap(&f, nullptr, 4, 1), testing::ExitedWithCode(255),
              "SEVERE: ixa_bswap: NULL pointer");
  // Nothing to convert is no misuse: empty arrays may come without a buffer.
  EXPECT_EQ(0, ixa_machine2machine(nullptr, MFloat, nullptr, 0, MFloat, 0));
}

// --- byte swapping ---

TEST(IxaBswap, ReversesEachItemInPlaceAndIntoAnotherBuffer) {
  // Item sizes include 1, where nothing changes, the odd size 3 and 16; each of the 5 items must
  // be reversed within itself.
  for (std::size_t item : {1u, 2u, 3u, 4u, 8u, 16u}) {
    SCOPED_TRACE(item);
    const std::size_t n = 5;
    std::vector<unsigned char> src(n * item);
    // i * 7 + 1 makes each byte distinct in a buffer of up to 80 bytes, so any wrong permutation
    // shows.
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<unsigned char>(i * 7 + 1);
    std::vector<unsigned char> expected = src;
    for (std::size_t i = 0; i < n; ++i)
      std::reverse(expected.begin() + i * item, expected.begin() + (i + 1) * item);

    std::vector<unsigned char> out(src.size());
    ixa_bswap(out.data(), src.data(), item, n);
    EXPECT_EQ(expected, out);
    std::vector<unsigned char> in_place = src;
    ixa_bswap(in_place.data(), in_place.data(), item, n);
    EXPECT_EQ(expected, in_place);
  }
}

// --- the read and write steps together, every data type in both byte orders ---

// The bytes of a stored integer value s in the given order, built arithmetically.
std::vector<unsigned char> integer_bytes(unsigned long long bits, std::size_t bytes, BOrder order) {
  // Byte i is the low eight bits of bits >> (8 * i); low-byte-first places it at index i, the
  // other order at the mirrored index, e.g. 0x1234 in 2 bytes high-byte-first is {0x12, 0x34}.
  std::vector<unsigned char> out(bytes);
  for (std::size_t i = 0; i < bytes; ++i) {
    const auto b = static_cast<unsigned char>(bits >> (8 * i));
    out[order == LowByteFirst ? i : bytes - 1 - i] = b;
  }
  return out;
}

// The stored values must lie inside the data type's range so that writing and reading back is
// exact.
struct RoundTrip {
  DType type;
  MType caller;                     // a machine type that holds every test value
  std::vector<long double> stored;  // values as stored (inside the type's range)
};

// Writing converts only into unsigned short, short, int, long, float and double items; the
// other data types are written from an array of their own machine type with offset 0 (as
// they are). Reading converts every data type up to double.
TEST(IxaConvertSteps, EveryTypeAndByteOrderRoundTrips) {
  const std::vector<RoundTrip> kTrips = {
      {Unsigned8, MShort, {0, 1, 128, 255}},
      {Signed8, MShort, {-128, -1, 0, 127}},
      {Unsigned16, MInteger, {0, 1, 0x1234, 65535}},
      {Signed16, MInteger, {-32768, -2, 0, 32767}},
      {Unsigned32, MLong, {0, 1, 0x12345678, 4294967295.0L}},
      {Signed32, MLong, {-2147483648.0L, -5, 0, 2147483647}},
      {Unsigned64, MLong, {0, 1, 0x0102030405060708, 9223372036854774000.0L}},
      {Signed64, MLong, {-9223372036854774000.0L, -1, 0, 0x0102030405060708}},
      {Unsigned16, MDouble, {0, 40000, 65535}},
      {Signed32, MDouble, {-2147483648.0L, 2147483647}},
      {FloatIEEE32, MDouble, {-0x1.8p126L, 0.25L, 0x1.fffffep127L}},
      {FloatIEEE32, MFloat, {-1.5e38L, 1e-40L, 0.25L, 16777216}},
      {FloatIEEE64, MDouble, {-1.5e308L, 5e-324L, 0.1L, 1.7e308L}},
  };
  // Offsets of both signs check that writing subtracts what reading adds.
  const long kOffsets[] = {0, 1000, -1000};
  for (const RoundTrip& trip : kTrips) {
    const MType native = ixa_datatype2machinetype(trip.type);
    // The test expects the write step to convert exactly when the data type's machine type lies
    // between MUnsignedChar and MDouble.
    const bool writer_converts = native >= MUnsignedChar && native <= MDouble;
    const bool is_float = native == MFloat || native == MDouble;
    for (BOrder order : {LowByteFirst, HighByteFirst}) {
      for (long offset : kOffsets) {
        // Float items are not exact under an offset added and subtracted again.
        if (is_float && offset != 0) continue;
        SCOPED_TRACE(std::string(ixa_datatype2string(trip.type)) + " as " +
                     ixa_machinetype2string(trip.caller) + " " + ixa_byteorder2string(order) +
                     " offset " + std::to_string(offset));
        const std::size_t n = trip.stored.size();
        const std::size_t item = ixa_data_sizeof(trip.type);
        const std::size_t caller_item = ixa_machine_sizeof(trip.caller);
        std::vector<unsigned char> caller(n * caller_item);
        // The caller holds stored + offset, so writing, which subtracts the offset, must reproduce
        // the stored values.
        for (std::size_t i = 0; i < n; ++i)
          put(trip.caller, trip.stored[i] + offset, caller.data() + i * caller_item);

        // write: the caller's values minus the offset, in the stored type
        std::vector<unsigned char> stored(n * item);
        if (writer_converts) {
          ASSERT_EQ(0, ixa_convert_machine2stored(stored.data(), trip.type, caller.data(),
                                                  trip.caller, offset, n));
        } else {
          // A refused write must return -1; the test then stores the values itself in the native
          // type with offset 0, the case write_needs_no_conversion reports as needing no
          // conversion.
          EXPECT_EQ(-1, ixa_convert_machine2stored(stored.data(), trip.type, caller.data(),
                                                   trip.caller, offset, n));
          for (std::size_t i = 0; i < n; ++i) put(native, trip.stored[i], stored.data() + i * item);
          EXPECT_TRUE(ixa_write_needs_no_conversion(trip.type, native, 0));
        }
        // as a machine of the given order writes it
        if (ixa_needs_swap(order)) ixa_bswap(stored.data(), stored.data(), item, n);
        // Only integer types are checked byte by byte; e.g. Signed16 -2 is the pattern 0xFFFE,
        // stored as {0xFF, 0xFE} high-byte-first.
        if (!is_float) {
          for (std::size_t i = 0; i < n; ++i) {
            // two's complement: the low bytes of the 64-bit pattern
            const auto bits =
                static_cast<unsigned long long>(static_cast<long long>(trip.stored[i]));
            const auto expected = integer_bytes(bits, item, order);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), stored.begin() + i * item))
                << "stored bytes of item " << i;
          }
        }

        // read: into machine order, then into the caller's type with the offset added
        ixa_swap_to_machine_order(stored.data(), trip.type, order, n);
        std::vector<unsigned char> back(n * caller_item);
        // Reading adds the offset back, so each item must equal what the caller wrote, compared
        // through get in the caller's type.
        ASSERT_EQ(0, ixa_convert_stored2machine(back.data(), trip.caller, stored.data(), trip.type,
                                                offset, n));
        for (std::size_t i = 0; i < n; ++i) {
          EXPECT_EQ(get(trip.caller, caller.data() + i * caller_item),
                    get(trip.caller, back.data() + i * caller_item))
              << "item " << i;
        }
      }
    }
  }
}

// Rounding gives 1.5 to 2, 2.5 to 3, -0.5 to 0, and 70000 clips to 65535.
TEST(IxaConvertSteps, WritingFloatsAsUnsignedShort) {
  const float caller[] = {1.5f, 2.5f, -0.5f, 70000.0f};
  unsigned short stored[4] = {};
  ASSERT_EQ(0, ixa_convert_machine2stored(stored, Unsigned16, caller, MFloat, 0, 4));
  EXPECT_EQ(2, stored[0]);
  EXPECT_EQ(3, stored[1]);
  EXPECT_EQ(0, stored[2]);
  EXPECT_EQ(65535, stored[3]);

  // the output offset is subtracted when written
  ASSERT_EQ(0, ixa_convert_machine2stored(stored, Unsigned16, caller, MFloat, -10, 4));
  // With offset -10, 1.5 - (-10) = 11.5, and floor(11.5 + 0.5) = 12.
  EXPECT_EQ(12, stored[0]);
  // subtracting LONG_MIN does not overflow: 0 - LONG_MIN clips to LONG_MAX
  const long zero = 0;
  long out = 0;
  // 0 - LONG_MIN would be 2^63, one past LONG_MAX, so it must clip rather than wrap.
  ASSERT_EQ(0, ixa_convert_machine2stored(&out, Signed64, &zero, MLong, LONG_MIN, 1));
  EXPECT_EQ(LONG_MAX, out);
}

TEST(IxaConvertSteps, RefusedStoredTypes) {
  unsigned char buffer[64] = {};
  // Reading refuses the 16-byte float, the unassigned code and the invalid type, each with -1.
  EXPECT_EQ(-1, ixa_convert_stored2machine(buffer, MFloat, buffer, FloatIEEE128, 0, 1));
  EXPECT_EQ(-1, ixa_convert_stored2machine(buffer, MFloat, buffer, Unused12, 0, 1));
  EXPECT_EQ(-1, ixa_convert_stored2machine(buffer, MFloat, buffer, InValidDType, 0, 1));
  // output types whose machine type the conversion does not produce
  EXPECT_EQ(-1, ixa_convert_machine2stored(buffer, FloatIEEE128, buffer, MFloat, 0, 1));
  EXPECT_EQ(-1, ixa_convert_machine2stored(buffer, Unused12, buffer, MFloat, 0, 1));
  // single-byte and sizeless items are never swapped
  unsigned char bytes[] = {1, 2, 3, 4};
  // EndBOrder always asks for a swap, so the unchanged bytes show that 1-byte and 0-byte items are
  // skipped.
  ixa_swap_to_machine_order(bytes, Unsigned8, EndBOrder, 4);
  ixa_swap_to_machine_order(bytes, Unused12, EndBOrder, 4);
  EXPECT_EQ(1, bytes[0]);
  EXPECT_EQ(4, bytes[3]);
}

TEST(IxaConvertSteps, OutputDataTypeChoice) {
  // A requested type of 0 means the data type is taken from the caller's machine type; a valid
  // code is used as given, while 13, -1 or an invalid machine type give InValidDType.
  EXPECT_EQ(FloatIEEE32, ixa_output_datatype(0, MFloat));
  EXPECT_EQ(FloatIEEE128, ixa_output_datatype(0, MLongDouble));
  EXPECT_EQ(Unsigned16, ixa_output_datatype(Unsigned16, MFloat));
  EXPECT_EQ(InValidDType, ixa_output_datatype(13, MFloat));
  EXPECT_EQ(InValidDType, ixa_output_datatype(-1, MFloat));
  EXPECT_EQ(InValidDType, ixa_output_datatype(0, InValidMType));
  // No conversion is needed only when the data type's machine type is the caller's and the offset
  // is 0; a nonzero offset or another type needs one.
  EXPECT_TRUE(ixa_write_needs_no_conversion(FloatIEEE32, MFloat, 0));
  EXPECT_FALSE(ixa_write_needs_no_conversion(FloatIEEE32, MFloat, 1));
  EXPECT_FALSE(ixa_write_needs_no_conversion(Unsigned16, MFloat, 0));
  EXPECT_FALSE(ixa_write_needs_no_conversion(Unused12, InValidMType, 0));
}

// --- dimension arrays ---

TEST(IxaDimensions, ProductAndByteSize) {
  // dim[0] is the number of sizes that follow; bytes4 is the expected byte size for 4-byte items,
  // also 0 when the computation fails.
  struct Case {
    const char* what;
    std::vector<long> dim;
    long product;
    bool bytes_ok;
    std::size_t bytes4;  // byte size of 4-byte items
  };
  // No sizes give the empty product 1; a zero or negative size gives 0 yet succeeds; a negative
  // count fails; 2^40 * 2^40 overflows long; 2^62 fits long but 2^62 * 4 = 2^64 overflows a 64-bit
  // size_t.
  const Case kCases[] = {
      {"no dimensions", {0}, 1, true, 4},
      {"2-d", {2, 512, 256}, 131072, true, 524288},
      {"a zero size", {3, 4, 0, 5}, 0, true, 0},
      {"a negative size", {2, 4, -5}, 0, true, 0},
      {"negative count", {-1}, 0, false, 0},
      {"long overflow", {3, 1L << 40, 1L << 40, 2}, 0, false, 0},
      {"size_t overflow only with the item size", {2, 1L << 31, 1L << 31}, 1L << 62, false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.product, ixa_dim_product(c.dim.data()));
    // 99 marks the output so the test sees it overwritten, with 0 when the size cannot be
    // computed.
    std::size_t bytes = 99;
    EXPECT_EQ(c.bytes_ok, ixa_array_bytes(c.dim.data(), 4, &bytes));
    EXPECT_EQ(c.bytes4, bytes);
  }
  // A null dimension array has product 0.
  EXPECT_EQ(0, ixa_dim_product(nullptr));
}

TEST(IxaDimensions, FittingIntoTheCallersCount) {
  struct Case {
    const char* what;
    std::vector<long> array;
    // The caller array's count is fixed; its size slots receive the result only when the array
    // fits.
    std::vector<long> caller;  // element 0 the wanted count
    bool fits;
    std::vector<long> result;
  };
  // Trailing sizes of 1 beyond the wanted count are dropped, any other trailing size fails and
  // leaves the caller array unchanged, missing sizes become 1, and count 0 accepts an array whose
  // sizes are all 1.
  const Case kCases[] = {
      {"trailing 1 dropped", {3, 512, 512, 1}, {2, 0, 0}, true, {2, 512, 512}},
      {"trailing 2 does not fit", {3, 512, 512, 2}, {2, 7, 7}, false, {2, 7, 7}},
      {"missing sizes become 1", {1, 4}, {3, 0, 0, 0}, true, {3, 4, 1, 1}},
      {"no dimensions", {0}, {2, 0, 0}, true, {2, 1, 1}},
      {"same count", {2, 3, 5}, {2, 0, 0}, true, {2, 3, 5}},
      {"count 0 takes only 1s", {2, 1, 1}, {0}, true, {0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<long> caller = c.caller;
    EXPECT_EQ(c.fits, ixa_fit_dimensions(c.array.data(), caller.data()));
    EXPECT_EQ(c.result, caller);
  }
  long caller[] = {2, 0, 0};
  // A null array never fits.
  EXPECT_FALSE(ixa_fit_dimensions(nullptr, caller));
}

}  // namespace
