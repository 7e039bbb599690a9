// Fax pages: threshold, TIFF pages read back with libtiff, DCX read back
// with a reader of its own.
#include "rendering/faxpages.h"

#include <tiffio.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "rendering/tests/dcxreader.h"
#include "testsupport/testsupport.h"

namespace {

using renderingtest::DcxPage;
using renderingtest::ReadDcx;
using rendering::BilevelPage;
using rendering::GreyPage;
using rendering::PageFormat;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Builds a checkerboard of tiles 7 pixels wide and 3 rows high: x 0 to 6 in rows 0 to 2 is 0, x 7
// to 13 there is 255. Seven does not divide eight, so the edges move through the bits of the
// packed bytes. With just 0 and 255 in it, the page comes out the same at intensity 0 and 50.
GreyPage Stripes(int width, int height) {
  GreyPage page;
  page.width = width;
  page.height = height;
  page.pixels.resize(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      page.pixels[static_cast<std::size_t>(y) * width + x] =
          static_cast<std::uint8_t>(((x / 7 + y / 3) % 2) ? 255 : 0);
  return page;
}

TEST(FaxThreshold, IntensityMovesTheCutBetweenBlackAndWhite) {
  // The cut falls as the intensity rises: 20 gives 255 * 80 / 100 = 204 and 80 gives 51. At 100 it
  // stops at 1, so grey 0 still prints black. Values outside 0 to 100, here -1 and 101, get the
  // same cut as 50.
  const std::pair<int, int> thresholds[] = {{0, 255}, {50, 128}, {100, 1}, {20, 204},
                                            {80, 51}, {-1, 128}, {101, 128}};
  for (auto [intensity, threshold] : thresholds)
    EXPECT_EQ(rendering::ThresholdFor(intensity), threshold) << intensity;

  GreyPage grey;
  grey.width = 5;
  grey.height = 1;
  grey.pixels = {0, 127, 128, 200, 255};
  // A pixel is black when its grey is below the cut. At 50 the cut is 128, so 127 is black and 128
  // white; at 0 it is 255, which leaves 255 alone white; at 100 it is 1, which leaves 0 alone
  // black.
  struct Case {
    int intensity;
    std::vector<bool> black;
  } cases[] = {
      {50, {true, true, false, false, false}},
      {0, {true, true, true, true, false}},
      {100, {true, false, false, false, false}},
  };
  for (const Case& c : cases) {
    BilevelPage page = rendering::Threshold(grey, c.intensity);
    ASSERT_EQ(page.width, rendering::kFaxWidth);
    for (int x = 0; x < 5; ++x) EXPECT_EQ(page.Black(x, 0), c.black[x]) << c.intensity << " " << x;
    for (int x = 5; x < page.width; ++x) ASSERT_FALSE(page.Black(x, 0)) << "padding is white";
  }
  // A wider grey page is cut at the fax width.
  GreyPage wide = Stripes(2000, 2);
  // Made wholly black, so that the last column kept can be told from white padding. A row of 1728
  // pixels packs into 216 bytes, and row 1 also shows that the next row starts at the right byte.
  wide.pixels.assign(wide.pixels.size(), 0);
  BilevelPage cut = rendering::Threshold(wide, 50);
  EXPECT_EQ(cut.bytesPerRow, 216);
  EXPECT_TRUE(cut.Black(rendering::kFaxWidth - 1, 1));
}

TEST(FaxPgm, ReadsGhostscriptPagesAndRefusesOthers) {
  TempDir dir;
  // The pixels include a zero byte, so their length is given; a plain C string would end at the
  // first pixel.
  WriteFile(dir.file("ok.pgm"), std::string("P5\n# Image generated\n3 2\n255\n") +
                                   std::string("\x00\x80\xff\x01\x02\x03", 6));
  GreyPage page;
  std::string error;
  ASSERT_TRUE(rendering::ReadPgm(dir.file("ok.pgm"), &page, &error)) << error;
  EXPECT_EQ(page.width, 3);
  EXPECT_EQ(page.height, 2);
  EXPECT_EQ(page.pixels, (std::vector<std::uint8_t>{0, 0x80, 0xff, 1, 2, 3}));
  // In order: a colour magic number, three pixel bytes where six are due, a maximum of 65535, an
  // empty file and a width of zero.
  const char* bad[] = {"P6\n3 2\n255\n......", "P5\n3 2\n255\nabc", "P5\n3 2\n65535\n", "", "P5\n0 2\n255\n"};
  for (const char* bytes : bad) {
    WriteFile(dir.file("bad.pgm"), bytes);
    EXPECT_FALSE(rendering::ReadPgm(dir.file("bad.pgm"), &page, &error)) << bytes;
  }
  EXPECT_FALSE(rendering::ReadPgm(dir.file("missing.pgm"), &page, &error));
}

TEST(FaxTiff, PagesReadBackWithTheirCompressionAndResolution) {
  TempDir dir;
  // Already at the fax width, so the page has neither padding nor a cut, and the 40 rows can be
  // compared over their full width.
  BilevelPage page = rendering::Threshold(Stripes(rendering::kFaxWidth, 40), 50);
  const std::pair<PageFormat, std::uint16_t> formats[] = {
      {PageFormat::TiffG3, COMPRESSION_CCITTFAX3},
      {PageFormat::TiffG4, COMPRESSION_CCITTFAX4},
      {PageFormat::TiffPackBits, COMPRESSION_PACKBITS}};
  for (auto [format, compression] : formats) {
    SCOPED_TRACE(compression);
    std::string path = dir.file("page" + std::to_string(compression) + ".TIF");
    std::string error;
    ASSERT_TRUE(rendering::WriteTiffPage(path, page, format, 204, 98, &error)) << error;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    std::uint32_t width = 0, length = 0;
    std::uint16_t bits = 0, stored = 0, photometric = 0, unit = 0;
    float xres = 0, yres = 0;
    // TIFFGetField leaves its argument alone when a tag is absent, so a missing width, length or
    // resolution stays 0 and fails the checks below.
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &stored);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres);
    EXPECT_EQ(width, 1728u);
    EXPECT_EQ(length, 40u);
    EXPECT_EQ(bits, 1);
    EXPECT_EQ(stored, compression);
    // With this photometric value a 1 bit is black, which the pixel comparison below depends on.
    EXPECT_EQ(photometric, PHOTOMETRIC_MINISWHITE);
    EXPECT_EQ(unit, RESUNIT_INCH);
    EXPECT_FLOAT_EQ(xres, 204);
    EXPECT_FLOAT_EQ(yres, 98);
    if (format == PageFormat::TiffG3) {
      // Starts at 99 so that the expected 0 has to come from libtiff and not from the initial
      // value. Bit 0 of this tag would mean two-dimensional coding.
      std::uint32_t options = 99;
      TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &options);
      EXPECT_EQ(options, 0u) << "one-dimensional coding";
    }
    std::vector<std::uint8_t> row(TIFFScanlineSize(tif));
    bool same = true;
    for (std::uint32_t y = 0; y < length; ++y) {
      ASSERT_EQ(TIFFReadScanline(tif, row.data(), y), 1);
      // The leftmost pixel is the highest bit: x = 10 is in byte 1, shifted right by 5. One flag
      // collects the result, so a bad page gives one failure instead of up to 69120.
      for (int x = 0; x < 1728; ++x)
        same = same && (((row[x / 8] >> (7 - x % 8)) & 1) != 0) == page.Black(x, static_cast<int>(y));
    }
    EXPECT_TRUE(same) << "the pixels come back as written";
    // Returns 0 when no further directory follows the current one.
    EXPECT_FALSE(TIFFReadDirectory(tif)) << "one page a file";
    TIFFClose(tif);
  }
}

TEST(FaxDcx, PagesReadBackFromTheContainer) {
  TempDir dir;
  // The heights differ, so a page read from the wrong offset or with its neighbour's header does
  // not pass.
  std::vector<BilevelPage> written = {rendering::Threshold(Stripes(1728, 30), 50),
                                      rendering::Threshold(Stripes(1728, 12), 0)};
  // In PCX run-length coding a byte with its top two bits set is a run count, so a literal 0xC3
  // has to be stored as a run of one: 0xC1 0xC3.
  written[1].bits[0] = 0xC3;  // a byte that needs a run marker on its own
  rendering::DcxWriter writer;
  std::string error;
  const std::string path = dir.file("ABCDE001.DCX");
  ASSERT_TRUE(writer.Open(path, &error)) << error;
  for (const BilevelPage& page : written) ASSERT_TRUE(writer.AddPage(page, 204, 196, &error));
  // The file is read back after Close has succeeded, not while the writer still has it open.
  ASSERT_TRUE(writer.Close(&error)) << error;

  std::vector<DcxPage> pages;
  ASSERT_TRUE(ReadDcx(ReadFile(path), &pages));
  ASSERT_EQ(pages.size(), 2u);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(pages[i].width, 1728);
    EXPECT_EQ(pages[i].height, written[i].height);
    EXPECT_EQ(pages[i].xdpi, 204);
    EXPECT_EQ(pages[i].ydpi, 196);
    EXPECT_EQ(pages[i].black, written[i].bits) << "page " << i + 1;
  }
}

TEST(FaxDcx, HoldsAtMost1023Pages) {
  TempDir dir;
  BilevelPage page = rendering::Threshold(Stripes(1728, 1), 50);
  rendering::DcxWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Open(dir.file("BIGGG001.DCX"), &error));
  // One-row pages keep the file small while the page limit is reached.
  for (int i = 0; i < rendering::kMaxDcxPages; ++i) ASSERT_TRUE(writer.AddPage(page, 204, 98, &error));
  // A refused page must not spoil the file: Close still succeeds and the 1023 earlier pages can be
  // read. The number is written out below so that a changed constant is noticed.
  EXPECT_FALSE(writer.AddPage(page, 204, 98, &error));
  ASSERT_TRUE(writer.Close(&error));
  std::vector<DcxPage> pages;
  ASSERT_TRUE(ReadDcx(ReadFile(dir.file("BIGGG001.DCX")), &pages));
  EXPECT_EQ(pages.size(), 1023u);
}

}  // namespace
