#include "router/filtre.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(ReadFile(file_), std::string("\x00\x01\x00\x00\x00\x01\x00\x00\x00", 9));
}

TEST_F(FiltreTest, LoadsHandWrittenImagesZeroExtended) {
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
  EXPECT_EQ(bytes.substr(0, 3), std::string("\xFF\x2C\x01", 3));
  CFiltre loaded;
  ASSERT_EQ(loaded.LoadFiltre(""), 1);
  EXPECT_EQ(loaded.Label, filter.Label);
}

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
  EXPECT_EQ(ReadFile(file_).size(), 9u);
  EXPECT_EQ(shorter.SaveFiltre(install_.file("missing")), 0);
}

}  // namespace
