/*
 * Checks a small settings record, a label and four integers, against its file form: a
 * length-prefixed label followed by four 16-bit little-endian values. The tests either write bytes
 * by hand and compare the loaded values, or save a record and compare the bytes. An empty
 * directory argument stands for the data directory, where the fixture's file path points. A load
 * that fails must leave the object as it was, and the last test counts whole-file reads to see
 * when a kept copy is used.
 */
#include "router/filtre.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/fs.h"

#include "routertest.h"

namespace {

using routertest::RouterTest;
using testsupport::ReadFile;
using testsupport::WriteFile;

struct Values {
  std::string label;
  int filter, standard, cas, reserved;
};

Values Of(const CFiltre& f) {
  return {f.Label, f.FileTypeFilter, f.StandardHardware, f.CasHardware, f.Reserved};
}

void ExpectValues(const CFiltre& f, const Values& v) {
  EXPECT_EQ(f.Label, v.label);
  EXPECT_EQ(f.FileTypeFilter, v.filter);
  EXPECT_EQ(f.StandardHardware, v.standard);
  EXPECT_EQ(f.CasHardware, v.cas);
  EXPECT_EQ(f.Reserved, v.reserved);
}

class FiltreTest : public RouterTest {
 protected:
  void SetUp() override {
    RouterTest::SetUp();
    file_ = Data("FILTRE.DAT");
  }
  std::string file_;
};

TEST_F(FiltreTest, MissingFileKeepsTheDefaults) {
  CFiltre filter;
  EXPECT_EQ(filter.LoadFiltre(""), 0);
  ExpectValues(filter, {"", 1, 1, 0, 0});
}

TEST_F(FiltreTest, SavesTheNineBytesOfTheLayout) {
  CFiltre filter;
  filter.StandardHardware = 0;
  filter.CasHardware = 1;
  ASSERT_EQ(filter.SaveFiltre(""), 1);
  // A zero length byte for the empty label, then 1, 0, 1, 0 as words; the first and last come from
  // the defaults. The explicit size is needed because the bytes contain zeros.
  EXPECT_EQ(ReadFile(file_), std::string("\x00\x01\x00\x00\x00\x01\x00\x00\x00", 9));
}

TEST_F(FiltreTest, LoadsHandWrittenImagesZeroExtended) {
  // The literal is split after \x04 because a hex escape would otherwise swallow the "C". FF FF
  // must load as 65535, not -1.
  WriteFile(file_, std::string("\x04" "C:\\X" "\xFF\xFF\x00\x00\x01\x00\x02\x00", 13));
  CFiltre filter;
  ASSERT_EQ(filter.LoadFiltre(router::DataDirectory()), 1);
  ExpectValues(filter, {"C:\\X", 65535, 0, 1, 2});
}

TEST_F(FiltreTest, LongLabelRoundTripsInTheWordLengthForm) {
  CFiltre filter;
  filter.Label = std::string(300, 'L');
  ASSERT_EQ(filter.SaveFiltre(install_.path() + "/DATA"), 1);  // no trailing '/'
  const std::string bytes = ReadFile(file_);
  ASSERT_EQ(bytes.size(), 3u + 300u + 8u);
  // 300 is 0x012C, so the marker byte FF is followed by 2C 01.
  EXPECT_EQ(bytes.substr(0, 3), std::string("\xFF\x2C\x01", 3));
  CFiltre loaded;
  ASSERT_EQ(loaded.LoadFiltre(""), 1);
  EXPECT_EQ(loaded.Label, filter.Label);
}

// Fewer than three bytes answer 1 and change nothing, while a longer file that ends early answers
// 0. In the last row the length byte claims 64 characters and three follow.
TEST_F(FiltreTest, ShortAndDamagedFilesNeverHalfApply) {
  struct Row {
    const char* what;
    std::string bytes;
    int result;
  } rows[] = {
      {"empty", "", 1},
      {"one byte", std::string("\x00", 1), 1},
      {"two bytes", std::string("\x00\x05", 2), 1},
      {"ends inside the settings", std::string("\x00\x05\x00\x07\x00", 5), 0},
      {"eight bytes", std::string("\x00\x05\x00\x07\x00\x09\x00\x01", 8), 0},
      {"label longer than the file", std::string("\x40" "abc", 4), 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    WriteFile(file_, row.bytes);
    CFiltre filter;
    // Values other than the defaults, so falling back to the defaults would be noticed as well.
    filter.Label = "kept";
    filter.FileTypeFilter = 3;
    const Values before = Of(filter);
    EXPECT_EQ(filter.LoadFiltre(""), row.result);
    ExpectValues(filter, before);
    EXPECT_EQ(ReadFile(file_), row.bytes);
  }
}

TEST_F(FiltreTest, SaveReplacesTheWholeFile) {
  CFiltre filter;
  filter.Label = std::string(300, 'L');
  ASSERT_EQ(filter.SaveFiltre(""), 1);
  CFiltre shorter;
  ASSERT_EQ(shorter.SaveFiltre(""), 1);
  // The first file had 311 bytes; none of its tail may remain.
  EXPECT_EQ(ReadFile(file_).size(), 9u);
  EXPECT_EQ(shorter.SaveFiltre(install_.file("missing")), 0);
}

// The file is read once and kept: an unchanged file is not read again, a
// changed one (same size, new contents) is, and its new values apply.
TEST_F(FiltreTest, AChangedFileIsReadAgainAnUnchangedOneIsNot) {
  // Settled files: their times lie before the read, so the copy is trusted.
  auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); };
  WriteFile(file_, std::string("\x00\x01\x00\x01\x00\x00\x00\x00\x00", 9));
  settle();
  CFiltre first;
  const std::size_t before = platform::WholeFileReadCount();
  ASSERT_EQ(first.LoadFiltre(""), 1);
  EXPECT_EQ(platform::WholeFileReadCount(), before + 1);
  CFiltre again;
  ASSERT_EQ(again.LoadFiltre(""), 1);
  EXPECT_EQ(platform::WholeFileReadCount(), before + 1);
  ExpectValues(again, {"", 1, 1, 0, 0});

  WriteFile(file_, std::string("\x00\x00\x00\x00\x00\x01\x00\x07\x00", 9));
  settle();
  CFiltre changed;
  ASSERT_EQ(changed.LoadFiltre(""), 1);
  EXPECT_EQ(platform::WholeFileReadCount(), before + 2);
  ExpectValues(changed, {"", 0, 0, 1, 7});

  std::filesystem::remove(file_);
  CFiltre gone;
  // The kept copy must not stand in for a file that has been removed.
  EXPECT_EQ(gone.LoadFiltre(""), 0);
}

}  // namespace
