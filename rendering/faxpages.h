// faxpages: fax pages from grey images: the threshold, the TIFF page
// writer (libtiff) and the DCX writer.
//
// A grey page holds one byte a pixel, 0 black to 255 white, row after row,
// as Ghostscript's raw PGM device writes it.  Thresholding by the printer's
// "Gray Intensity" (0 dark to 100 light, 50 the middle) turns it into a
// bilevel page: a pixel is black when its grey lies below the threshold,
// 1 + (100 - intensity) * 254 / 100, so 50 cuts at 128, 0 keeps only pure
// white white and 100 only pure black black.  Fax pages are 1728 pixels
// wide: a grey page of another width is cut or padded with white.
//
// TIFF pages are one page a file, 1 bit a sample, min-is-white, one strip,
// resolution in inches: CCITT Group 3 one-dimensional (T4 options 0),
// Group 4, or PackBits.  DCX is the multi-page PCX container: the number
// 987654321, a table of 1024 offsets (at most 1023 pages, the table ended
// by 0), then one 1-bit PCX image a page (version 5, run-length encoded
// scanlines, palette entry 0 black and 1 white, so a set bit is white).
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace rendering {

inline constexpr int kFaxWidth = 1728;
inline constexpr int kFaxXdpi = 204;
inline constexpr int kMaxDcxPages = 1023;

struct GreyPage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height, 0 black .. 255 white
};

// A bilevel page, rows packed most significant bit first, a set bit black.
struct BilevelPage {
  int width = 0;
  int height = 0;
  int bytesPerRow = 0;
  std::vector<std::uint8_t> bits;
  bool Black(int x, int y) const {
    return bits[static_cast<std::size_t>(y) * bytesPerRow + x / 8] & (0x80 >> (x % 8));
  }
};

enum class PageFormat { TiffG3, TiffG4, TiffPackBits, Dcx };

// Reads a binary PGM file (P5, maxval 255).  False with *error otherwise.
bool ReadPgm(const std::string& path, GreyPage* page, std::string* error);

// The grey level below which a pixel turns black (see above); an intensity
// outside 0 to 100 counts as 50.
int ThresholdFor(int grayIntensity);
// The fax page (kFaxWidth wide) of a grey page.
BilevelPage Threshold(const GreyPage& grey, int grayIntensity);

// Writes one TIFF page (format TiffG3, TiffG4 or TiffPackBits) to `path`,
// which must not be a symlink; false with *error when it cannot.
bool WriteTiffPage(const std::string& path, const BilevelPage& page, PageFormat format,
                   int xdpi, int ydpi, std::string* error);

// Writes a DCX file page by page.
class DcxWriter {
 public:
  bool Open(const std::string& path, std::string* error);
  bool AddPage(const BilevelPage& page, int xdpi, int ydpi, std::string* error);
  // Writes the offset table and closes; false when anything failed.
  bool Close(std::string* error);

 private:
  std::ofstream out_;
  std::vector<std::uint32_t> offsets_;
};

}  // namespace rendering
