// Streams, opening modes, closing and error texts of the data-file library.
#include "ixaio.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using test_support::read_file;
using test_support::ScopedTempDir;
using test_support::write_file;

namespace fs = std::filesystem;

// ixa_report_data_error hands back a text that this helper frees with std::free; the helper copies
// it first and maps a null result to an empty string, so each call releases the text and a null
// compares as "".
std::string error_text(int value) {
  char* t = ixa_report_data_error(value);
  std::string s = t ? t : "";
  std::free(t);
  return s;
}

TEST(IxaErrorText, NamesAndUnknownValues) {
  struct Case {
    int value;
    const char* text;
  };
  // Each known value gives its constant's name between two newlines. Any other value, positive or
  // negative, gives "UnknownErrorValue : " followed by the number; for example 99 gives
  // "\nUnknownErrorValue : 99\n".
  const Case cases[] = {{RoutineFailed, "\nRoutineFailed\n"},
                        {RoutineSucceeded, "\nRoutineSucceeded\n"},
                        {BlockIDDuplicaton, "\nBlockIDDuplicaton\n"},
                        {NotOlmaDataFile, "\nNotOlmaDataFile\n"},
                        {NoMoreStreamsAvailable, "\nNoMoreStreamsAvailable\n"},
                        {NoKeyGiven, "\nNoKeyGiven\n"},
                        {99, "\nUnknownErrorValue : 99\n"},
                        {-2, "\nUnknownErrorValue : -2\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(c.text, error_text(c.value));
  }
}

TEST(IxaIdentification, Versions) {
  // The library string also appears, in parentheses, at the end of the ixaio_version text.
  EXPECT_STREQ("2.42", ixa_dataformat_version());
  EXPECT_STREQ("E2.269_linux64", ixa_libversion());
  EXPECT_STREQ("ixaio : V2.55 2016-03-30 (E2.269_linux64)", ixaio_version());
}

// Both fields start at -99, so a test can tell whether a call wrote them. In these tests status is
// 0 after a call that succeeds and 100 after one that fails.
struct Status {
  int err = -99;
  int status = -99;
};

TEST(IxaOpen, ModesOnMissingAndEmptyFiles) {
  ScopedTempDir dir;
  const std::string missing = dir.file("missing.ixa");
  const std::string empty = dir.file("empty.ixa");
  write_file(empty, "");
  struct Case {
    const std::string* name;
    const char* mode;
    bool opens;
    int err;
  };
  // A missing file fails in every mode, even the unknown "bogus". An empty file fails only "old",
  // with CouldNotFindHeader, while "read", "any" and "temp" open it.
  const Case cases[] = {
      {&missing, "old", false, CouldNotOpenFile},   {&missing, "read", false, CouldNotOpenFile},
      {&missing, "bogus", false, CouldNotOpenFile}, {&empty, "old", false, CouldNotFindHeader},
      {&empty, "read", true, RoutineSucceeded},     {&empty, "any", true, RoutineSucceeded},
      {&empty, "temp", true, RoutineSucceeded}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + *c.name);
    Status s;
    int stream = ixa_open_data_file(c.name->c_str(), c.mode, &s.err, &s.status);
    EXPECT_EQ(c.err, s.err);
    EXPECT_EQ(c.opens ? 0 : 100, s.status);
    EXPECT_EQ(c.opens, stream >= 0);
    if (stream >= 0) {
      // An empty file has no block 1 in chain 1, so the header test returns 0.
      EXPECT_EQ(0, ixa_test_header(stream, 1, 1, &s.err, &s.status));
      ixa_close_data_file(stream, &s.err, &s.status);
      EXPECT_EQ(0, s.status);
    }
  }
  // None of the failed opens created the missing file.
  EXPECT_FALSE(fs::exists(missing));
}

TEST(IxaOpen, TwentyStreamsThenNoMore) {
  ScopedTempDir dir;
  std::vector<int> streams;
  Status s;
  for (int i = 0; i < IxaMaxFiles; ++i) {
    // A null name with "temp" opens a stream without naming a file; streams are handed out in
    // order from 0.
    int stream = ixa_open_data_file(nullptr, "temp", &s.err, &s.status);
    ASSERT_EQ(i, stream);
    streams.push_back(stream);
  }
  // With every slot taken, even "new" on a fresh name returns -1, with NoMoreStreamsAvailable and
  // status 100.
  EXPECT_EQ(-1, ixa_open_data_file(dir.file("x.ixa").c_str(), "new", &s.err, &s.status));
  EXPECT_EQ(NoMoreStreamsAvailable, s.err);
  EXPECT_EQ(100, s.status);
  for (int stream : streams) ixa_close_data_file(stream, &s.err, &s.status);
  // The lowest free stream is taken again.
  int stream = ixa_open_data_file(nullptr, "temp", &s.err, &s.status);
  EXPECT_EQ(0, stream);
  ixa_close_data_file(stream, &s.err, &s.status);
}

TEST(IxaClose, StreamsOutsideTheTableAreAccepted) {
  // Closing a stream number outside the table, whether negative or too large, changes nothing and
  // reports success.
  for (int stream : {-1, 20, 1000}) {
    Status s;
    ixa_close_data_file(stream, &s.err, &s.status);
    EXPECT_EQ(0, s.status);
    EXPECT_EQ(RoutineSucceeded, s.err);
  }
}

TEST(IxaSearchStream, ModeCompatibility) {
  ScopedTempDir dir;
  const std::string name = dir.file("a.ixa");
  Status s;
  float data[4] = {1, 2, 3, 4};
  long dim[] = {2, 2, 2};
  int w = ixa_open_data_file(name.c_str(), "new", &s.err, &s.status);
  ASSERT_GE(w, 0);
  ASSERT_EQ(1, ixa_write_data(w, 1, 1, dim, data, MFloat, &s.err, &s.status));
  // ixa_search_stream returns the open stream for a file name even when the requested mode
  // conflicts; the conflict is reported only through err and status.
  EXPECT_EQ(w, ixa_search_stream(name.c_str(), "new", &s.err, &s.status));
  EXPECT_EQ(0, s.status);
  EXPECT_EQ(w, ixa_search_stream(name.c_str(), "old", &s.err, &s.status));
  EXPECT_EQ(IncompatibleOpeningModes, s.err);
  ixa_close_data_file(w, &s.err, &s.status);

  int r = ixa_open_data_file(name.c_str(), "read", &s.err, &s.status);
  ASSERT_GE(r, 0);
  struct Case {
    const char* mode;
    bool compatible;
  };
  // A stream opened "read" serves only further "read" requests; every writing mode, and an unknown
  // mode, is reported as incompatible while stream r is still returned.
  for (const Case& c : {Case{"read", true}, Case{"old", false}, Case{"new", false},
                        Case{"any", false}, Case{"append", false}, Case{"bogus", false}}) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(r, ixa_search_stream(name.c_str(), c.mode, &s.err, &s.status));
    EXPECT_EQ(c.compatible ? RoutineSucceeded : IncompatibleOpeningModes, s.err);
    EXPECT_EQ(c.compatible ? 0 : 100, s.status);
  }
  // A name with no open stream gives -1 with status 0, so "not found" is not treated as an error.
  EXPECT_EQ(-1, ixa_search_stream(dir.file("other.ixa").c_str(), "read", &s.err, &s.status));
  EXPECT_EQ(0, s.status);
  ixa_close_data_file(r, &s.err, &s.status);

  // A file open "old" exists: it may be read, extended or rewritten on that stream, but a
  // caller that wants it "new" (created empty) must not be handed that stream.
  int o = ixa_open_data_file(name.c_str(), "old", &s.err, &s.status);
  ASSERT_GE(o, 0);
  for (const Case& c : {Case{"read", true}, Case{"old", true}, Case{"new", false},
                        Case{"any", true}, Case{"append", true}}) {
    SCOPED_TRACE(std::string("old, then ") + c.mode);
    EXPECT_EQ(o, ixa_search_stream(name.c_str(), c.mode, &s.err, &s.status));
    EXPECT_EQ(c.compatible ? RoutineSucceeded : IncompatibleOpeningModes, s.err);
    EXPECT_EQ(c.compatible ? 0 : 100, s.status);
  }
  ixa_close_data_file(o, &s.err, &s.status);
}

// Negative chain numbers are stored under "Error" and positive ones under "Psd", and a magnitude
// above 1 adds a suffix. For example, block 7 chain -2 gets the ID "7.Image.Error.2".
TEST(IxaChains, MemoryNumbersAddressTheirChains) {
  ScopedTempDir dir;
  const std::string name = dir.file("chains.ixa");
  Status s;
  long dim[] = {1, 1};
  float v = 0;
  int w = ixa_open_data_file(name.c_str(), "new", &s.err, &s.status);
  ASSERT_GE(w, 0);
  const int chains[] = {1, -1, 2, -2};
  for (int chain : chains) {
    v = static_cast<float>(chain);
    ASSERT_EQ(1, ixa_write_data(w, 7, chain, dim, &v, MFloat, &s.err, &s.status));
  }
  ixa_close_data_file(w, &s.err, &s.status);
  const std::string bytes = read_file(name);
  for (const char* id :
       {"7.Image.Psd ;", "7.Image.Error ;", "7.Image.Psd.2 ;", "7.Image.Error.2 ;"}) {
    SCOPED_TRACE(id);
    EXPECT_NE(std::string::npos, bytes.find(std::string("IXA_DataBlockID = ") + id));
  }
  int r = ixa_open_data_file(name.c_str(), "read", &s.err, &s.status);
  ASSERT_GE(r, 0);
  for (int chain : chains) {
    SCOPED_TRACE(chain);
    float* out = nullptr;
    std::size_t size = 0;
    // Passing nullptr for dim skips returning the dimensions, and out, which starts as null, is
    // set by the reader to the block's values.
    ASSERT_EQ(1, ixa_read_data(r, 7, chain, nullptr, &size, reinterpret_cast<void**>(&out), MFloat,
                               &s.err, &s.status));
    EXPECT_EQ(static_cast<float>(chain), out[0]);
  }
  // Chain 3 was never written: ixa_test_header returns 0 with status 0, whereas
  // ixa_search_minmax_number on chain 3 reports CouldNotFindHeader.
  EXPECT_EQ(0, ixa_test_header(r, 7, 3, &s.err, &s.status));
  EXPECT_EQ(0, s.status);
  long mn = 0, mx = 0;
  EXPECT_EQ(0, ixa_search_minmax_number(r, 3, &mn, &mx, &s.err, &s.status));
  EXPECT_EQ(CouldNotFindHeader, s.err);
  ixa_close_data_file(r, &s.err, &s.status);
}

TEST(IxaChains, BlockKeysCompareAsNumbers) {
  Status s;
  int t = ixa_open_data_file(nullptr, "temp", &s.err, &s.status);
  ASSERT_GE(t, 0);
  long dim[] = {1, 1};
  float v = 1;
  // Block numbers are compared as numbers and not as text. After writing 9, 10, -1, 0 and 7, the
  // minimum is -1 and the maximum is 10, even though "9" would sort after "10" as text.
  for (long n : {9L, 10L, -1L, 0L, 7L}) {
    ASSERT_EQ(1, ixa_write_data(t, n, 1, dim, &v, MFloat, &s.err, &s.status));
  }
  long mn = 0, mx = 0;
  ASSERT_EQ(1, ixa_search_minmax_number(t, 1, &mn, &mx, &s.err, &s.status));
  EXPECT_EQ(-1, mn);
  EXPECT_EQ(10, mx);
  EXPECT_EQ(1, ixa_test_header(t, 7, 1, &s.err, &s.status));
  ixa_close_data_file(t, &s.err, &s.status);
}

TEST(IxaStreams, InvalidAndUnusedStreams) {
  Status s;
  // A negative stream is InvalidStream, while 19 is a slot in the table that has no file open, so
  // it gives NoFileOpen.
  EXPECT_EQ(0, ixa_test_header(-1, 1, 1, &s.err, &s.status));
  EXPECT_EQ(InvalidStream, s.err);
  EXPECT_EQ(0, ixa_test_header(19, 1, 1, &s.err, &s.status));
  EXPECT_EQ(NoFileOpen, s.err);
  EXPECT_EQ(100, s.status);
  char value[1024];
  EXPECT_EQ(1, ixa_read_header_line(5, 1, 1, "Title", value, &s.err, &s.status));
  EXPECT_EQ(NoFileOpen, s.err);
}

}  // namespace
