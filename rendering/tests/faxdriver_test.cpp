// The driver's settings and the rules for where it may write.
#include "rendering/faxdriver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/profile.h"
#include "rendering/tests/renderingprinter.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;
using rendering::OutputTarget;
using rendering::PageFormat;
using rendering::PaperSize;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFile;

// The expected lines are the paper's height times the vertical resolution: Letter's 11 inches give
// 11 * 196 = 2156, and A4's 297 mm give 2291.8, rounded to 2292.
TEST(FaxDriverPages, LinesOfEachPaperAtBothResolutions) {
  struct Case {
    PaperSize paper;
    int ydpi, lines;
  } cases[] = {{PaperSize::A4, 196, 2292},     {PaperSize::A4, 98, 1146},
               {PaperSize::Letter, 196, 2156}, {PaperSize::Letter, 98, 1078},
               {PaperSize::Legal, 196, 2744},  {PaperSize::Legal, 98, 1372}};
  for (const Case& c : cases) EXPECT_EQ(rendering::PageLines(c.paper, c.ydpi), c.lines);
}

// The table also fixes that case does not matter and that an empty file type means Group 3.
TEST(FaxDriverPages, FileTypesNameTheFormats) {
  const std::pair<const char*, PageFormat> known[] = {{"TIFF Group 3", PageFormat::TiffG3},
                                                      {"", PageFormat::TiffG3},
                                                      {"tiff group 4", PageFormat::TiffG4},
                                                      {"TIFF PackBits", PageFormat::TiffPackBits},
                                                      {"DCX", PageFormat::Dcx}};
  for (auto [text, format] : known) {
    // Starting from Dcx shows up a call that returns true without setting the format, in each row
    // but the last.
    PageFormat got = PageFormat::Dcx;
    ASSERT_TRUE(rendering::PageFormatFromFileType(text, &got)) << text;
    EXPECT_EQ(got, format) << text;
  }
  PageFormat got;
  // A file type that names no known format must be refused, not taken for Group 3 as the empty one
  // is.
  EXPECT_FALSE(rendering::PageFormatFromFileType("Color - Dither", &got));
}

// The accepted names have a stem of five capitals or underscores, the number 001 and the extension
// TIF or DCX, in an existing directory at or below the output directory. The refused rows each
// break a rule: lower case, a sixth letter, another number or extension, a digit in the stem, a
// relative or empty path, a place outside, a link, a file already there or a missing directory.
TEST(FaxDriverOutput, WritesOnlyWellFormedNamesInsideTheOutputDirectory) {
  TempDir root;
  const std::string out = root.file("install");
  fs::create_directories(out + "/MG/deep");
  fs::create_directories(root.file("elsewhere"));
  // The link lies inside the output directory but leads out of it, so comparing the path's text
  // alone would let it pass.
  fs::create_directory_symlink(root.file("elsewhere"), out + "/link");
  // This name is well formed, so its row can fail only because the file exists.
  WriteFile(out + "/MG/TAKEN001.TIF", "x");
  struct Case {
    std::string file;
    bool accepted;
  } cases[] = {
      {out + "/MG/ABCDE001.TIF", true},
      {out + "/MG/_COVR001.TIF", true},
      {out + "/MG/ABCDE001.DCX", true},
      {out + "/ABCDE001.TIF", true},
      {out + "/MG/deep/ABCDE001.TIF", true},
      {out + "/mg/ABCDE001.TIF", true},  // the directory matches without regard to case
      {out + "/MG/abcde001.tif", false},
      {out + "/MG/ABCDEF001.TIF", false},
      {out + "/MG/ABCDE002.TIF", false},
      {out + "/MG/ABCDE001.PDF", false},
      {out + "/MG/AB1DE001.TIF", false},
      {"MG/ABCDE001.TIF", false},
      {"", false},
      {root.file("elsewhere/ABCDE001.TIF"), false},
      {out + "/MG/../../elsewhere/ABCDE001.TIF", false},
      {out + "/link/ABCDE001.TIF", false},
      {out + "/MG/TAKEN001.TIF", false},
      {out + "/missing/ABCDE001.TIF", false},
  };
  for (const Case& c : cases) {
    OutputTarget target;
    std::string error;
    EXPECT_EQ(rendering::CheckOutputName(c.file, out, &target, &error), c.accepted)
        << c.file << ": " << error;
    if (!c.accepted) {
      // The caller has nothing but this text to report, so a refusal without one fails the test.
      EXPECT_FALSE(error.empty()) << c.file;
    }
  }
  OutputTarget target;
  std::string error;
  ASSERT_TRUE(rendering::CheckOutputName(out + "/mg/ABCDE001.TIF", out, &target, &error));
  // The directory comes back as spelled on disk, MG for the given mg, and the page number replaces
  // the 001 in three digits: page 12 gives 012.
  EXPECT_EQ(target.PagePath(12), out + "/MG/ABCDE012.TIF");
  EXPECT_FALSE(target.dcx);
  // The name is the one accepted before; here it is the output directory that does not exist.
  EXPECT_FALSE(rendering::CheckOutputName(out + "/MG/ABCDE001.TIF", root.file("nothing"), &target, &error));
}

// Points WINDIR at a fresh directory for each test, so printers and profiles written by one test
// do not reach the next or the user's own.
class FaxDriverSettingsTest : public ::testing::Test {
 protected:
  // Must be declared before windir_, which uses its path when it is constructed and is destroyed
  // before it.
  TempDir windows_;
  ScopedEnv windir_{"WINDIR", windows_.path()};
};

// The fresh WINDIR holds no printer, and the error has to name the one that is missing.
TEST_F(FaxDriverSettingsTest, NoPrinterNoSettings) {
  rendering::DriverSettings settings;
  std::string error;
  EXPECT_FALSE(rendering::ReadDriverSettings(&settings, &error));
  EXPECT_NE(error.find("Mail Rendering Subsystem"), std::string::npos);
}

// Works in stages on one printer: first with the full set of values, then with keys taken away one
// after another to show what each setting falls back on.
TEST_F(FaxDriverSettingsTest, ReadsThePrinterDataAndTheProfiles) {
  ASSERT_TRUE(renderingtest::CreateRenderingPrinter(
      {"/usr/bin/true", "/srv/out", "TIFF Group 4", 80}));
  const std::string win = platform::WinIniPath(), mgw = platform::MgwIniPath();
  ASSERT_TRUE(platform::WriteProfileString(win, "TrobelFax", "File", "/srv/out/MG/ABCDE001.TIF"));
  // This key is read into filetypeKey, apart from the printer's own file type, and the two are
  // expected side by side below.
  ASSERT_TRUE(platform::WriteProfileString(mgw, "TrobelPrinter32", "filetype", "0"));
  ASSERT_TRUE(platform::WriteProfileString(mgw, "TrobelPrinter32", "form", "L"));
  ASSERT_TRUE(platform::WriteProfileString(mgw, "TrobelPrinter32", "Ydpi", "98"));
  ASSERT_TRUE(platform::WriteProfileString(win, "Mail Rendering Subsystem", "Paper Size", "261"));
  rendering::DriverSettings settings;
  std::string error;
  ASSERT_TRUE(rendering::ReadDriverSettings(&settings, &error)) << error;
  EXPECT_EQ(settings.outputDirectory, "/srv/out");
  EXPECT_EQ(settings.fileType, "TIFF Group 4");
  EXPECT_EQ(settings.grayIntensity, 80);
  EXPECT_EQ(settings.outputFile, "/srv/out/MG/ABCDE001.TIF");
  EXPECT_EQ(settings.filetypeKey, "0");
  EXPECT_EQ(settings.ydpi, 98);
  EXPECT_EQ(settings.paper, PaperSize::Legal) << "Paper Size tells Legal from Letter";
  // The test writes no time-out, so this is the value used without one.
  EXPECT_EQ(settings.timeoutSeconds, 600);

  // Without "Paper Size", form decides; without Ydpi, the profile's
  // "Y Resolution"; a grey intensity out of range counts as 50.
  ASSERT_TRUE(platform::WriteProfileString(win, "Mail Rendering Subsystem", "Paper Size", std::nullopt));
  // Writing nullopt removes the key, so the next read has to look elsewhere for the resolution.
  ASSERT_TRUE(platform::WriteProfileString(mgw, "TrobelPrinter32", "Ydpi", std::nullopt));
  ASSERT_TRUE(platform::WriteProfileString(win, "Mail Rendering Subsystem", "Y Resolution", "98"));
  // 150 lies above the range of 0 to 100 and replaces the 80 given when the printer was created.
  ASSERT_EQ(platform::SetPrinterDataDword("Mail Rendering Subsystem", "Gray Intensity", 150), 0);
  // Reads into the same struct again, so a field left over from the first read, such as Legal or
  // 80, would fail the checks.
  ASSERT_TRUE(rendering::ReadDriverSettings(&settings, &error));
  EXPECT_EQ(settings.paper, PaperSize::Letter);
  EXPECT_EQ(settings.ydpi, 98);
  EXPECT_EQ(settings.grayIntensity, 50);
  ASSERT_TRUE(platform::WriteProfileString(mgw, "TrobelPrinter32", "form", "A"));
  // With neither Ydpi nor "Y Resolution" left, the resolution must come out as 196.
  ASSERT_TRUE(platform::WriteProfileString(win, "Mail Rendering Subsystem", "Y Resolution", std::nullopt));
  ASSERT_TRUE(rendering::ReadDriverSettings(&settings, &error));
  EXPECT_EQ(settings.paper, PaperSize::A4);
  EXPECT_EQ(settings.ydpi, 196);
}

}  // namespace
