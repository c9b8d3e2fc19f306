// Header text of the data-file library: layout, escaping, quoting, wrapping, continuation keys,
// key order and padding, checked on the bytes of real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ixaio.h"
#include "test_support.h"

namespace {

using test_support::read_file;
using test_support::ScopedTempDir;

// Restores the process-wide writer settings after a test.
struct SettingsGuard {
  // Restores no line-width limit (0), a minimum header size of 8192 and no general block, the
  // values the other tests assume.
  ~SettingsGuard() {
    ixa_set_max_line_width(0);
    ixa_set_minimumheadersize(8192);
    ixa_general_block(0);
  }
};

// Both fields start at -99 so that a call which never sets them cannot pass as zero.
struct Status {
  int err = -99;
  int status = -99;
};

// Writes one float image with the given header values into a new file.
void write_image(const std::string& name,
                 const std::vector<std::pair<std::string, std::string>>& keys, long n1 = 2,
                 long n2 = 1) {
  Status s;
  int w = ixa_open_data_file(name.c_str(), "new", &s.err, &s.status);
  ASSERT_GE(w, 0);
  for (const auto& [k, v] : keys) {
    ASSERT_EQ(1, ixa_write_header_line(w, 1, 1, k.c_str(), v.c_str(), &s.err, &s.status)) << k;
  }
  std::vector<float> data(static_cast<std::size_t>(n1 * n2), 1.5f);
  // dim[0] gives the number of dimensions and is followed by the size of each one.
  long dim[] = {2, n1, n2};
  ASSERT_EQ(1, ixa_write_data(w, 1, 1, dim, data.data(), MFloat, &s.err, &s.status));
  ixa_close_data_file(w, &s.err, &s.status);
  ASSERT_EQ(0, s.status);
}

TEST(IxaHeaderLayout, OneFloatImageWithoutGeneralBlock) {
  ScopedTempDir dir;
  const std::string name = dir.file("image.ixa");
  write_image(name, {{"Title", "x"}}, 512, 512);
  const std::string bytes = read_file(name);
  // 512 by 512 floats take 1048576 binary bytes behind a header of exactly the 8192-byte minimum.
  ASSERT_EQ(8192u + 1048576u, bytes.size());
  const std::string head =
      "{\r\nIXA_DataBlockID = 1.Image.Psd ;\r\nIXA_BinarySize = 1048576 ;\r\n"
      "IXA_HeaderSize = 8192 ;\r\nByteOrder = LowByteFirst ;\r\nDataType = FloatValue ;\r\n"
      "Dim_1 = 512 ;\r\nDim_2 = 512 ;\r\nTitle = x ;\r\nHeaderID = EH:000001:000000:000000 ;\r\n"
      "Compression = None ;\r\nImage = 1 ;\r\nSize = 1048576 ;\r\n";
  EXPECT_EQ(head, bytes.substr(0, head.size()));
  // The header ends with CR LF, "}" and LF in bytes 8188 to 8191, so the binary data starts right
  // at 8192.
  EXPECT_EQ("\r\n}\n", bytes.substr(8188, 4));
  // Padding: lines of 78 blanks separated by CR LF, then the last blanks.
  const std::string pad = bytes.substr(head.size(), 8188 - head.size());
  // Walks the padding piece by piece: each CR LF-terminated piece must be 78 blanks, making lines
  // of 80 characters, and the rest before the end marker is at most 78 blanks.
  std::size_t start = 0;
  for (std::size_t crlf = pad.find("\r\n"); crlf != std::string::npos;
       crlf = pad.find("\r\n", start)) {
    EXPECT_EQ(std::string(78, ' '), pad.substr(start, crlf - start));
    start = crlf + 2;
  }
  EXPECT_EQ(std::string(pad.size() - start, ' '), pad.substr(start));
  EXPECT_LE(pad.size() - start, 78u);
  float first = 0;
  // The raw copy matches only on a host whose own byte order is the LowByteFirst stated in the
  // header.
  std::memcpy(&first, bytes.data() + 8192, 4);
  EXPECT_EQ(1.5f, first);
}

TEST(IxaHeaderLayout, GeneralBlockComesFirstAndCountsBlocks) {
  SettingsGuard guard;
  ScopedTempDir dir;
  const std::string name = dir.file("general.ixa");
  ixa_general_block(1);
  write_image(name, {});
  const std::string bytes = read_file(name);
  // The block count is followed by blanks up to a fixed width.
  const std::string general =
      "{\r\nIXA_DataFormatVersion = 2.42 ;\r\nIXA_DataBlocks = 1            ;\r\n"
      "IXA_BlockBoundary = 512 ;\r\nIXA_HeaderSize = 8192 ;\r\nIXA_DataKey-1 = Image.Psd ;\r\n"
      "HeaderID = EH:000001:000000:000000 ;\r\nSize = 0 ;\r\n";
  EXPECT_EQ(general, bytes.substr(0, general.size()));
  EXPECT_EQ("{\r\nIXA_DataBlockID = 1.Image.Psd ;", bytes.substr(8192, 34));
  EXPECT_NE(std::string::npos, bytes.find("HeaderID = EH:000002:000000:000000 ;", 8192));
  // Two 8192-byte headers plus the data: two floats take 8 bytes but fill a whole 512-byte
  // IXA_BlockBoundary.
  EXPECT_EQ(8192u * 2 + 512u, bytes.size());
}

// Texts that must read back unchanged, with and without a maximum line width.
TEST(IxaHeaderText, EveryTextReadsBackUnchanged) {
  SettingsGuard guard;
  std::string mixed;
  // Cycles through 13 characters (blank, braces, semicolon, backslash, quote, CR, LF, tab) that
  // the encoder must escape or quote.
  for (int i = 0; i < 5000; ++i) mixed += "ab {c};\\ \"\r\n\t"[i % 13];
  const std::vector<std::string> texts = {
      "",
      "plain",
      " leading blank",
      "trailing blank ",
      "\"starts with a quote",
      "ends with a quote\"",
      "\"",
      "semi;colon {braces} back\\slash \\: \\( \\l",
      "line\nfeed",
      "cr lf\r\nin the middle\r\n",
      "lone\rcr",
      "\ttab and form\ffeed\v",
      "  ",
      std::string(5000, 'x'),
      std::string(5000, '\\'),
      std::string(3000, ';'),
      mixed,
      "words " + std::string(100, 'w') + " and more words to wrap at blanks",
  };
  ScopedTempDir dir;
  // Width 0 means no limit; 1 forces the smallest room a line can have.
  for (long width : {0L, 80L, 20L, 1L}) {
    SCOPED_TRACE("width " + std::to_string(width));
    ixa_set_max_line_width(width);
    const std::string name = dir.file("texts" + std::to_string(width) + ".ixa");
    std::vector<std::pair<std::string, std::string>> keys;
    for (std::size_t i = 0; i < texts.size(); ++i)
      keys.emplace_back("Text" + std::to_string(i), texts[i]);
    write_image(name, keys);
    Status s;
    int r = ixa_open_data_file(name.c_str(), "read", &s.err, &s.status);
    ASSERT_GE(r, 0);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      SCOPED_TRACE(i);
      const char* value = nullptr;
      ASSERT_EQ(1,
                ixa_read_header_string(r, 1, 1, keys[i].first.c_str(), &value, &s.err, &s.status));
      EXPECT_EQ(texts[i], std::string(value));
    }
    ixa_close_data_file(r, &s.err, &s.status);
    if (width > 0) {
      // Wrapped lines end in a backslash; none is longer than the width allows except for an
      // escape pair that cannot be split. A line without blanks is filled up to the width.
      // The least room is 2 characters, so at width 1 a line holds one escape pair and its
      // backslash; and a first line always holds the key and " = " before its room.
      const std::string bytes = read_file(name);
      EXPECT_NE(std::string::npos, bytes.find("\\\r\n"));
      // At width 1 a line may hold one escape pair and the trailing backslash, so 3 characters.
      const std::size_t limit = width > 1 ? static_cast<std::size_t>(width) : 3;
      std::size_t longest = 0;
      for (std::size_t begin = 0, end = 0; (end = bytes.find("\r\n", begin)) != std::string::npos;
           begin = end + 2) {
        const std::string line = bytes.substr(begin, end - begin);
        if (line.empty() || line.back() != '\\') continue;
        // Only a first line contains " = "; at width 1 the key and " = " already exceed the limit,
        // so such lines are skipped.
        const bool first_line = line.find(" = ") != std::string::npos;
        if (first_line && width == 1) continue;
        SCOPED_TRACE(line);
        EXPECT_LE(line.size(), limit);
        longest = std::max(longest, line.size());
      }
      // The longest line must reach the limit, which shows lines are actually filled to the width
      // and not just kept below it.
      EXPECT_EQ(limit, longest);
    }
  }
}

TEST(IxaHeaderText, EncodedFormsOnDisk) {
  ScopedTempDir dir;
  const std::string name = dir.file("enc.ixa");
  write_image(name, {{"A", " x"}, {"B", "a;b{c}d\\e"}, {"C", "x\ny"}, {"D", "q\""}});
  const std::string bytes = read_file(name);
  // A leading blank or a trailing quote makes the value quoted; ";" "{" "}" and a backslash become
  // "\:", "\(", "\)" and "\\", and a line feed becomes "\l" followed by a real line break.
  for (const char* line :
       {"A = \" x\" ;", "B = a\\:b\\(c\\)d\\\\e ;", "C = x\\l\r\ny ;", "D = \"q\"\" ;"}) {
    SCOPED_TRACE(line);
    EXPECT_NE(std::string::npos, bytes.find(line));
  }
}

TEST(IxaHeaderText, LongTextsUseContinuationKeysAndShortOnesRemoveThem) {
  ScopedTempDir dir;
  const std::string name = dir.file("title.ixa");
  // 3000 characters spread over Title, Title~1 and Title~2, but never reach Title~3.
  const std::string title(3000, 't');
  write_image(name, {{"Title", title}});
  std::string bytes = read_file(name);
  EXPECT_NE(std::string::npos, bytes.find("Title~1 = "));
  EXPECT_NE(std::string::npos, bytes.find("Title~2 = "));
  EXPECT_EQ(std::string::npos, bytes.find("Title~3 = "));

  // Writing Title again with a short value replaces it and drops the old continuation keys.
  write_image(name, {{"Title", title}, {"Title", "short"}});
  bytes = read_file(name);
  EXPECT_NE(std::string::npos, bytes.find("Title = short ;"));
  EXPECT_EQ(std::string::npos, bytes.find("Title~1"));
}

TEST(IxaHeaderText, KeysAreWrittenInKeyOrder) {
  ScopedTempDir dir;
  const std::string name = dir.file("order.ixa");
  write_image(name, {{"Zeta", "1"},
                     {"History-2", "b"},
                     {"Dummy", "0"},
                     {"History-10", "c"},
                     {"Title", "t"},
                     {"Center_1", "5"},
                     {"Offset_1", "0"},
                     {"alpha", "a"}});
  const std::string bytes = read_file(name);
  // History-10 ahead of History-2 shows that the suffixes are not compared as numbers.
  const std::vector<std::string> order = {
      "IXA_DataBlockID", "IXA_BinarySize", "IXA_HeaderSize", "ByteOrder", "DataType",
      "Dim_1",           "Dim_2",          "Title",          "Dummy",     "Offset_1",
      "Center_1",        "History-10",     "History-2",      "HeaderID",  "alpha",
      "Compression",     "Image",          "Size",           "Zeta"};
  std::size_t last = 0;
  for (const std::string& key : order) {
    SCOPED_TRACE(key);
    // The leading line feed anchors each key at the start of a line, so it cannot match inside a
    // longer key or a value.
    std::size_t at = bytes.find("\n" + key + " = ");
    ASSERT_NE(std::string::npos, at);
    EXPECT_GT(at, last);
    last = at;
  }
}

// Header length: the smallest multiple of 512 that holds the header and the minimum size.
TEST(IxaHeaderText, HeaderLengthFollowsTheBoundary) {
  ScopedTempDir dir;
  const std::string name = dir.file("len.ixa");
  bool saw_8192 = false;
  bool saw_8704 = false;
  std::vector<std::pair<std::string, std::string>> keys;
  // Seven 1000-character notes bring the header near 8192; growing Tail in 9-character steps from
  // 500 must cross into 8704.
  for (int i = 0; i < 7; ++i) keys.emplace_back("Note" + std::to_string(i), std::string(1000, 'n'));
  keys.emplace_back("Tail", "");
  for (std::size_t len = 500; len < 1000; len += 9) {
    keys.back().second.assign(len, 't');
    write_image(name, keys);
    const std::string bytes = read_file(name);
    const std::size_t end = bytes.find("\r\n}\n");
    ASSERT_NE(std::string::npos, end);
    const std::size_t header_len = end + 4;
    // Offset just past the last " ;\r\n", where the padding begins.
    const std::size_t last_symbol = bytes.rfind(" ;\r\n", end) + 4;
    EXPECT_EQ(0u, header_len % 512);
    // Text up to the padding plus the end marker; the length is fixed while IXA_HeaderSize
    // still holds the 12-character placeholder "Undetermined" (4 digits here).
    const std::size_t netto = last_symbol + 4 + 12 - 4;
    const std::size_t expected = (std::max<std::size_t>(netto, 8192) + 511) / 512 * 512;
    EXPECT_EQ(expected, header_len) << len;
    EXPECT_NE(std::string::npos,
              bytes.find("IXA_HeaderSize = " + std::to_string(header_len) + " ;"));
    saw_8192 |= header_len == 8192;
    saw_8704 |= header_len == 8704;
  }
  EXPECT_TRUE(saw_8192);
  EXPECT_TRUE(saw_8704);
}

TEST(IxaHeaderText, RewritingAHeaderThatNoLongerFitsFailsAndKeepsTheFile) {
  SettingsGuard guard;
  ScopedTempDir dir;
  const std::string name = dir.file("fit.ixa");
  // With a minimum of 512 the short header fits in one 512-byte unit, and the 8-byte image fills
  // one more.
  ixa_set_minimumheadersize(512);
  write_image(name, {{"Title", "short"}});
  const std::string before = read_file(name);
  ASSERT_EQ(512u + 512u, before.size());
  Status s;
  int w = ixa_open_data_file(name.c_str(), "old", &s.err, &s.status);
  ASSERT_GE(w, 0);
  // Refused by the write call itself (the file holds 512 bytes for the header), not at close.
  testing::internal::CaptureStderr();
  // The 900-character title cannot fit into the 512 header bytes, so the call returns 0 with
  // status 100; stderr is captured to keep its message out of the test output.
  EXPECT_EQ(
      0, ixa_write_header_line(w, 1, 1, "Title", std::string(900, 'L').c_str(), &s.err, &s.status));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(CouldNotInsertSymbol, s.err);
  EXPECT_EQ(100, s.status);
  ixa_close_data_file(w, &s.err, &s.status);
  EXPECT_EQ(0, s.status);
  // The refused write leaves the file byte for byte as it was.
  EXPECT_EQ(before, read_file(name));
}

}  // namespace

// Keys match case-insensitively, ignoring blanks and control characters, over their first 64
// characters (a longer key is cut when written); a continuation "~n" is a different key.
TEST(IxaHeaderText, KeysMatchAsTheFormatCompares) {
  ScopedTempDir dir;
  const std::string name = dir.file("match.ixa");
  // 64 characters followed by "tail"; only the first 64 are written as the key.
  const std::string long_key = std::string(64, 'k') + "tail";
  write_image(name, {{"Sample Name", "s"}, {long_key, "l"}, {"Zeta", "z"}, {"alpha", "a"}});
  struct Case {
    std::string asked;
    const char* value;  // nullptr: not found
  };
  // Dropping or adding a character misses, any ask whose first 64 characters agree finds the cut
  // key, 63 characters do not, and "~1" names another key.
  const Case cases[] = {
      {"samplename", "s"},
      {"SAMPLE\tNAME", "s"},
      {"Sample Nam", nullptr},
      {"Sample Names", nullptr},
      {std::string(64, 'K'), "l"},
      {std::string(64, 'K') + "other", "l"},
      {std::string(63, 'k'), nullptr},
      {"zeta", "z"},
      {"ALPHA", "a"},
      {"alpha~1", nullptr},
  };
  Status s;
  const int r = ixa_open_data_file(name.c_str(), "read", &s.err, &s.status);
  ASSERT_GE(r, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    const char* value = nullptr;
    const int found = ixa_read_header_string(r, 1, 1, c.asked.c_str(), &value, &s.err, &s.status);
    if (c.value) {
      ASSERT_EQ(1, found);
      EXPECT_STREQ(c.value, value);
    } else {
      EXPECT_EQ(0, found);
    }
  }
  ixa_close_data_file(r, &s.err, &s.status);
}
