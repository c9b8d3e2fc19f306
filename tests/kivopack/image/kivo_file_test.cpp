/*
 * Exercises the layer that binds numbered image blocks to data files: OpenImageFile,
 * CloseImageFile, AlreadyOpen, SearchMinMaxImage and StreamCanBeClosed, run on a command block and
 * a three-entry ImageBlock array against real files in a scoped temporary folder. The fixture
 * writes data.ixa with images 3 to 5 before each test, so range checks expect 3 and 5. Block state
 * (Stream, FileName, StreamOpenMode, FileNumber) is compared with what the ixaio library itself
 * reports for the file through ixa_search_stream. TearDown closes every block and resets the
 * library's global settings, so that a stream or setting left by one test cannot reach the next.
 */
#include "kivo_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "filename.h"
#include "ixaio.h"
#include "ixaio_internal.h"
#include "kivo_error.h"
#include "kivo_option.h"
#include "test_support.h"

namespace {

using test_support::ScopedTempDir;

// The fixture allocates this many blocks and passes the same count to InitOptions, so kBlocks
// itself is the first block number that must be refused.
constexpr int kBlocks = 3;  // output block 0, input blocks 1 and 2

// Writes a data file with 2x2 images numbered first..last; image n has the title "t<n>".
void write_images(const std::string& name, long first, long last) {
  int err = 0, status = 0;
  const int s = ixa_open_data_file(name.c_str(), "new", &err, &status);
  ASSERT_EQ(0, status) << name;
  // The first entry is the number of axes and the next two their sizes, which is why four floats
  // of data follow; the same layout appears later as Dim[0..2] of a header block.
  const long dim[] = {2, 2, 2};
  const float data[] = {1, 2, 3, 4};
  // Each image gets its Title header before its data, so the output-name test can later read "t3",
  // "t4" or "t5" back from the file.
  for (long n = first; n <= last; ++n) {
    const std::string title = std::string("t") + std::to_string(n);
    ASSERT_EQ(1, ixa_write_header_string(s, n, 1, "Title", title.c_str(), &err, &status));
    ASSERT_EQ(1, ixa_write_data(s, n, 1, dim, data, MFloat, &err, &status));
  }
  ASSERT_EQ(1, ixa_close_data_file(s, &err, &status));
}

// Resolves name with filename_full into a fixed buffer; a null result becomes the empty string,
// which then matches no open stream.
std::string full_name(const std::string& name) {
  char buf[FILENAME_BUFLEN];
  const char* full = filename_full(buf, sizeof buf, name.c_str());
  return full ? full : "";
}

// The stream on which the library holds `name` open (-1 none); *writable tells whether it
// was opened for writing.
int library_stream(const std::string& name, bool* writable = nullptr) {
  int err = 0, status = 0;
  // The lookup uses the full name with mode "any"; a status of 0 is taken to mean the library
  // holds the file open for writing.
  const int s = ixa_search_stream(full_name(name).c_str(), "any", &err, &status);
  if (writable) *writable = status == 0;
  return s;
}

class KivoFile : public testing::Test {
 protected:
  // InitOptions must run before any block is opened; it gets the command block, the block array
  // and kBlocks.
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    InitOptions("<usage>", "prog V1", nullptr, 1, cb_.get(), ib_.get(), kBlocks);
    data_ = dir_.file("data.ixa");
    write_images(data_, 3, 5);
  }
  void TearDown() override {
    // Every block is closed, opened or not, and the status is ignored, so a test that stops early
    // still releases its streams.
    for (int k = 0; k < kBlocks; ++k) {
      int status = 0;
      CloseImageFile(cb_.get(), ib_.get(), k, &status);
    }
    FreeOptions(cb_.get());
    // Library settings are process-wide; OutputSettingsAreSentAlwaysOrOnlyWhenGiven changes them,
    // and the reset keeps later tests on the defaults.
    ixaio::settings() = ixaio::Settings{};
  }

  // Status starts at -99 so a call that never writes it is seen as neither Success nor any other
  // status; file_number defaults to 1, a file without a number placeholder.
  int open(int blkno, const std::string& name, long mode, long file_number = 1) {
    int status = -99;
    OpenImageFile(cb_.get(), ib_.get(), blkno, name.c_str(), file_number, mode, &status);
    return status;
  }
  int close(int blkno) {
    int status = -99;
    CloseImageFile(cb_.get(), ib_.get(), blkno, &status);
    return status;
  }

  ScopedTempDir dir_;
  std::string data_;
  std::unique_ptr<CommandBlock> cb_ = std::make_unique<CommandBlock>();
  // Block 0 serves as output and blocks 1 and 2 as inputs, as the comment on kBlocks says.
  std::unique_ptr<ImageBlock[]> ib_ = std::make_unique<ImageBlock[]>(kBlocks);
};

// Two blocks opened on the same file share one stream, and StreamCanBeClosed answers 0 while
// another block still holds it.
TEST_F(KivoFile, BlocksNamingOneFileShareItsStream) {
  ASSERT_EQ(Success, open(1, data_, IO_Old | IO_FileProtect));
  ASSERT_EQ(Success, open(2, data_, IO_Old | IO_FileProtect));
  const int stream = ib_[1].Stream;
  ASSERT_GE(stream, 0);
  EXPECT_EQ(stream, ib_[2].Stream);
  EXPECT_EQ(0, StreamCanBeClosed(cb_.get(), ib_.get(), 1, nullptr));

  long min_image = 0, max_image = 0;
  int status = -99;
  // Block 2 reads the image range through the stream it shares with block 1, finding the images 3
  // to 5 that SetUp wrote.
  EXPECT_EQ(1, SearchMinMaxImage(cb_.get(), ib_.get(), 2, &min_image, &max_image, &status));
  EXPECT_EQ(Success, status);
  EXPECT_EQ(3, min_image);
  EXPECT_EQ(5, max_image);

  // Closing the first block only detaches it; the last block closes the file.
  EXPECT_EQ(Success, close(1));
  // The detached block is reset to no stream and an empty name, but the library keeps the file
  // open under the same stream for block 2.
  EXPECT_EQ(-1, ib_[1].Stream);
  EXPECT_STREQ("", ib_[1].FileName);
  EXPECT_EQ(stream, library_stream(data_));
  // With block 1 gone, block 2 is the last holder, so its stream may now be closed.
  EXPECT_EQ(1, StreamCanBeClosed(cb_.get(), ib_.get(), 2, nullptr));
  EXPECT_EQ(Success, close(2));
  EXPECT_EQ(-1, library_stream(data_));
}

// Each row opens a fresh mode.ixa in block 1 with one set of mode bits and checks status, write
// access and how many images remain afterwards.
TEST_F(KivoFile, ModeBitsChooseTheLibraryMode) {
  struct Case {
    long mode;
    bool file_exists;
    int status;
    bool writable;      // the stream was opened for writing
    long blocks_found;  // images found afterwards: 3 for the kept file, 0 for none
  };
  const Case cases[] = {
      {IO_Old, false, FileNotFound, false, 0},
      {IO_Old, true, Success, true, 3},                    // "old"
      {IO_Old | IO_FileProtect, true, Success, false, 3},  // "read"
      {IO_FileProtect, true, Success, false, 3},           // "read"
      {0, true, Success, true, 3},                         // "any" keeps the file
      {0, false, Success, true, 0},                        // "any" creates it
      {IO_New, true, Success, true, 0},                    // "new" truncates it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.file_exists ? " exists" : ""));
    const std::string name = dir_.file("mode.ixa");
    // The file is removed before each row so that file_exists false really means no file; reusing
    // block 1 works only because every row ends with close(1).
    std::remove(name.c_str());
    if (c.file_exists) write_images(name, 3, 5);

    EXPECT_EQ(c.status, open(1, name, c.mode));
    // The requested mode and name are stored in the block even when the open fails.
    EXPECT_EQ(c.mode, ib_[1].StreamOpenMode);
    EXPECT_EQ(name, std::string(ib_[1].FileName));
    // A failed open leaves no stream and creates no file, yet closing that block still succeeds.
    if (c.status != Success) {
      EXPECT_EQ(-1, ib_[1].Stream);
      EXPECT_FALSE(std::filesystem::exists(name));
      EXPECT_EQ(Success, close(1));
      continue;
    }
    bool writable = false;
    EXPECT_EQ(ib_[1].Stream, library_stream(name, &writable));
    EXPECT_EQ(c.writable, writable);
    long min_image = 0, max_image = 0;
    int status = -99;
    // SearchMinMaxImage returns 1 only when the file holds images; for a kept file with images 3
    // to 5 the count is 5 - 3 + 1 = 3, while a new or truncated file gives 0.
    const int found = SearchMinMaxImage(cb_.get(), ib_.get(), 1, &min_image, &max_image, &status);
    EXPECT_EQ(c.blocks_found ? 1 : 0, found);
    if (c.blocks_found) {
      EXPECT_EQ(c.blocks_found, max_image - min_image + 1);
    }
    EXPECT_EQ(Success, close(1));
    EXPECT_EQ(-1, library_stream(name));
  }
}

// /dev/null never gets a stream: the IO_Dummy bit is added to the requested mode, and the image
// search succeeds with the empty range min 1, max 0.
TEST_F(KivoFile, DevNullIsADummyFileWithoutImages) {
  // The long{} casts give every element of the brace list the same type, which range-for needs to
  // deduce an initializer_list.
  for (long mode : {0L, long{IO_Old | IO_FileProtect}, long{IO_New}}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(Success, open(0, "/dev/null", mode));
    EXPECT_EQ(-1, ib_[0].Stream);
    EXPECT_EQ(mode | IO_Dummy, ib_[0].StreamOpenMode);
    long min_image = 0, max_image = 0;
    int status = -99;
    EXPECT_EQ(1, SearchMinMaxImage(cb_.get(), ib_.get(), 0, &min_image, &max_image, &status));
    EXPECT_EQ(Success, status);
    EXPECT_EQ(1, min_image);
    EXPECT_EQ(0, max_image);
    EXPECT_EQ(Success, close(0));
  }
  // IO_DontOpen: the block keeps its name and mode but gets no stream.
  ASSERT_EQ(Success, open(1, data_, IO_DontOpen));
  EXPECT_EQ(-1, ib_[1].Stream);
  EXPECT_EQ(-1, library_stream(data_));
}

// FileName keeps the name as given, with the environment variable unexpanded and the image number
// filled in, while the library opens the expanded path inside the temporary folder.
TEST_F(KivoFile, FileNameHoldsTheNumberWithoutPathExpansion) {
  ASSERT_EQ(0, setenv("ORBIS_KIVO_FILE_DIR", dir_.path().c_str(), 1));
  // The four % signs form a four-digit number field, so file number 12 becomes "0012"; the
  // trailing ",1,9" does not appear in FileName.
  const std::string pattern = "$ORBIS_KIVO_FILE_DIR/img%%%%.ixa,1,9";
  ASSERT_EQ(Success, open(0, pattern, IO_New, 12));
  EXPECT_STREQ("$ORBIS_KIVO_FILE_DIR/img0012.ixa", ib_[0].FileName);
  EXPECT_EQ(12, ib_[0].FileNumber);
  EXPECT_GE(library_stream(dir_.file("img0012.ixa")), 0);

  int status = -99;
  // AlreadyOpen matches the pattern only together with the same file number: 12 is found, 13 is
  // not.
  EXPECT_EQ(1, AlreadyOpen(cb_.get(), ib_.get(), 0, pattern.c_str(), 12, &status));
  EXPECT_EQ(Success, status);
  EXPECT_EQ(0, AlreadyOpen(cb_.get(), ib_.get(), 0, pattern.c_str(), 13, &status));
  // The same file under another spelling of its path.
  const std::string other = dir_.file(".") + "/img0012.ixa";
  // A different spelling of the same path, passed with file number 0, still counts as the open
  // file.
  EXPECT_EQ(1, AlreadyOpen(cb_.get(), ib_.get(), 0, other.c_str(), 0, &status));
  EXPECT_EQ(Success, close(0));
  EXPECT_EQ(0, AlreadyOpen(cb_.get(), ib_.get(), 0, pattern.c_str(), 12, &status));
  unsetenv("ORBIS_KIVO_FILE_DIR");
}

// A second open on an occupied block returns FileAlreadyOpen and ignores the new name, mode and
// number; stream, mode, name and FileNumber stay those of the first open.
TEST_F(KivoFile, OpeningAnOpenBlockChangesNothing) {
  ASSERT_EQ(Success, open(1, data_, IO_Old | IO_FileProtect));
  const int stream = ib_[1].Stream;
  EXPECT_EQ(FileAlreadyOpen, open(1, "/dev/null", IO_New, 7));
  EXPECT_EQ(stream, ib_[1].Stream);
  EXPECT_EQ(IO_Old | IO_FileProtect, ib_[1].StreamOpenMode);
  EXPECT_EQ(data_, std::string(ib_[1].FileName));
  EXPECT_EQ(1, ib_[1].FileNumber);
  // The file is still closed by the block that holds it.
  EXPECT_EQ(Success, close(1));
  EXPECT_EQ(-1, library_stream(data_));
}

// "[Title]" in the output name is replaced by the Title header of the first image of input block
// 1: with First not given, Inc 1 starts at the lowest image 3 ("t3") and Inc -1 at the highest
// image 5 ("t5"), while a given First of 4 gives "t4".
TEST_F(KivoFile, OutputNameMayReferToTheFirstInputImage) {
  struct Case {
    long first;  // given First of block 1, 0 for none
    long inc;
    const char* name;
  };
  const Case cases[] = {{0, 1, "out_t3.ixa"}, {0, -1, "out_t5.ixa"}, {4, 1, "out_t4.ixa"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Success, open(1, data_, IO_Old | IO_FileProtect));
    ib_[1].First.V = c.first ? c.first : 1;
    ib_[1].First.I = c.first ? 1 : 0;
    ib_[1].Inc.V = c.inc;
    EXPECT_EQ(Success, open(0, dir_.file("out_[Title].ixa"), IO_New));
    EXPECT_EQ(dir_.file(c.name), std::string(ib_[0].FileName));
    EXPECT_EQ(Success, close(0));
    EXPECT_EQ(Success, close(1));
    EXPECT_TRUE(std::filesystem::exists(dir_.file(c.name)));
  }
}

// GeneralBlock, OutputDataType and OutputDataValueOffset are set by value only and still reach the
// library, whereas header size, line width and byte order reach it only when their flag marks them
// as given.
TEST_F(KivoFile, OutputSettingsAreSentAlwaysOrOnlyWhenGiven) {
  // Settings of an earlier run that are not given again must survive.
  ixa_set_minimumheadersize(1024);
  ixa_set_max_line_width(80);
  ixa_set_bsl_input_byteorder(HighByteFirst);
  cb_->GeneralBlock.V = 1;
  cb_->OutputDataType.V = FloatIEEE64;
  cb_->OutputDataValueOffset.V = 5;
  ASSERT_EQ(Success, open(0, "/dev/null", IO_New));
  // A reference to the library's live settings, read again after each later open.
  const ixaio::Settings& s = ixaio::settings();
  EXPECT_TRUE(s.write_general_block);
  EXPECT_EQ(FloatIEEE64, s.output_data_type);
  EXPECT_EQ(5, s.output_value_offset);
  EXPECT_EQ(1024u, s.minimum_header_size);
  EXPECT_EQ(80, s.max_line_width);
  EXPECT_EQ(HighByteFirst, s.bsl_input_byte_order);
  EXPECT_EQ(Success, close(0));

  // Given: negative sizes are sent as 0, a byte order other than 1 or 2 is not sent.
  cb_->MinHeaderSize = {-1, 1};
  cb_->MaxLineWidth = {-5, 1};
  cb_->BslInputByteOrder = {3, 1};
  ASSERT_EQ(Success, open(0, "/dev/null", IO_New));
  EXPECT_EQ(0u, s.minimum_header_size);
  EXPECT_EQ(0, s.max_line_width);
  EXPECT_EQ(HighByteFirst, s.bsl_input_byte_order);
  EXPECT_EQ(Success, close(0));
  // A valid byte order and a positive size given here both replace the earlier values.
  cb_->BslInputByteOrder = {LowByteFirst, 1};
  cb_->MinHeaderSize = {2048, 1};
  ASSERT_EQ(Success, open(0, "/dev/null", IO_New));
  EXPECT_EQ(LowByteFirst, s.bsl_input_byte_order);
  EXPECT_EQ(2048u, s.minimum_header_size);
}

// Rows are -1, one past the last block and a far larger number; status is preset so each check
// shows whether the call wrote it.
TEST_F(KivoFile, BadBlockNumbersAreRefused) {
  for (int blkno : {-1, kBlocks, 1000}) {
    SCOPED_TRACE(blkno);
    int status = -99;
    long min_image = 0, max_image = 0;
    OpenImageFile(cb_.get(), ib_.get(), blkno, data_.c_str(), 1, IO_Old, &status);
    EXPECT_EQ(NotEnoughBlocks, status);
    status = -99;
    EXPECT_EQ(0, AlreadyOpen(cb_.get(), ib_.get(), blkno, data_.c_str(), 1, &status));
    EXPECT_EQ(NotEnoughBlocks, status);
    status = -99;
    CloseImageFile(cb_.get(), ib_.get(), blkno, &status);
    EXPECT_EQ(NotEnoughBlocks, status);
    status = -99;
    EXPECT_EQ(0, SearchMinMaxImage(cb_.get(), ib_.get(), blkno, &min_image, &max_image, &status));
    EXPECT_EQ(NotEnoughBlocks, status);
    // StreamCanBeClosed answers 0 for a bad block and leaves status untouched, unlike the four
    // calls above, which set NotEnoughBlocks.
    status = 7;
    EXPECT_EQ(0, StreamCanBeClosed(cb_.get(), ib_.get(), blkno, &status));
    EXPECT_EQ(7, status);
  }
  // None of the refused calls opened the data file.
  EXPECT_EQ(-1, library_stream(data_));
}

TEST_F(KivoFile, UnusableOutputFoldersGiveAClearStatus) {
  // A folder that does not exist.
  EXPECT_EQ(FileNameError, open(0, dir_.file("missing/out.ixa"), IO_New));
  EXPECT_EQ(-1, ib_[0].Stream);

  // A folder in which no file can be made, not even by root.
  const std::string name = "/proc/orbis_kivo_file_test.ixa";
  // When the library cannot create the file, the status is ExternalErrorReport, and
  // ReportKivoStatus then prints to stderr a report naming the module, the routine, the file and
  // the library's error name.
  EXPECT_EQ(ExternalErrorReport, open(0, name, IO_New));
  EXPECT_EQ(-1, ib_[0].Stream);
  testing::internal::CaptureStderr();
  ReportKivoStatus(ExternalErrorReport, 0);
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, report.find("MODULE   : KivoImage")) << report;
  EXPECT_NE(std::string::npos, report.find("ROUTINE  : OpenImageFile")) << report;
  EXPECT_NE(std::string::npos, report.find(name)) << report;
  EXPECT_NE(std::string::npos, report.find("CouldNotOpenFile")) << report;
  // ReportKivoImageError returns the error name between two newlines.
  EXPECT_STREQ("\nCouldNotOpenFile\n", ReportKivoImageError(CouldNotOpenFile));
}

}  // namespace
