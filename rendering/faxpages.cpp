/*
 * Turns a grey page image into fax pages on disk: a binary PGM is read into memory, cut to black
 * and white at the fax width, then written as a one-page TIFF or appended to a DCX file. The
 * bilevel page in between keeps a set bit for black; the TIFF writer declares that meaning in a
 * tag, while the DCX writer inverts each byte. The DCX writer carries state between calls: Open
 * reserves the offset table, AddPage notes where each page begins and Close goes back to fill the
 * table in, so they must run in that order.
 */
#include "rendering/faxpages.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>

namespace rendering {
namespace {

bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

// Reads one header number of a PGM file, skipping blanks and comments.
bool PgmNumber(std::istream& in, int* number) {
  for (;;) {
    int c = in.peek();
    if (c == '#') {
      std::string comment;
      std::getline(in, comment);
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      in.get();
    } else {
      // End of input lands here too, since peek then returns neither a blank nor '#'; the digit
      // loop below finds nothing and the call fails.
      break;
    }
  }
  long long value = 0;
  bool any = false;
  while (in.peek() >= '0' && in.peek() <= '9') {
    value = value * 10 + (in.get() - '0');
    any = true;
    // Checked after each digit, so a long run of digits stops just past the limit and neither the
    // sum nor the later cast to int can overflow.
    if (value > 1000000) return false;
  }
  *number = static_cast<int>(value);
  return any;
}

// Low byte first whatever the host's order: 1727 (0x06BF) is stored as BF 06. The string must
// already reach at + 1.
void PutU16(std::string& out, std::size_t at, std::uint16_t v) {
  out[at] = static_cast<char>(v & 0xFF);
  out[at + 1] = static_cast<char>(v >> 8);
}

void PutU32(char* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Silences libtiff's own reports; the caller reports the failure.
void QuietTiff(const char*, const char*, va_list) {}

}  // namespace

bool ReadPgm(const std::string& path, GreyPage* page, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(error, "cannot open " + path);
  char magic[2] = {0, 0};
  in.read(magic, 2);
  int width = 0, height = 0, maxval = 0;
  // The reads run left to right and stop at the first failure, so the order must stay width,
  // height, maxval. A maxval of 255 means one byte a sample, which the buffer size below relies
  // on.
  if (!in || magic[0] != 'P' || magic[1] != '5' || !PgmNumber(in, &width) ||
      !PgmNumber(in, &height) || !PgmNumber(in, &maxval) || maxval != 255 || width <= 0 ||
      height <= 0)
    return Fail(error, path + " is not a grey page image");
  in.get();  // the one blank after the header
  page->width = width;
  page->height = height;
  // Widened before multiplying, because two sides of up to 1000000 would overflow an int.
  page->pixels.assign(static_cast<std::size_t>(width) * height, 255);
  in.read(reinterpret_cast<char*>(page->pixels.data()),
          static_cast<std::streamsize>(page->pixels.size()));
  // Bytes after the last pixel are ignored. On a short read the page already has its new size,
  // with white where the data ran out.
  if (in.gcount() != static_cast<std::streamsize>(page->pixels.size()))
    return Fail(error, path + " is cut short");
  return true;
}

int ThresholdFor(int grayIntensity) {
  if (grayIntensity < 0 || grayIntensity > 100) grayIntensity = 50;
  // Multiplying before dividing keeps the precision: 80 gives 1 + 5080 / 100 = 51. The result
  // stays within 1 to 255.
  return 1 + (100 - grayIntensity) * 254 / 100;
}

BilevelPage Threshold(const GreyPage& grey, int grayIntensity) {
  const int threshold = ThresholdFor(grayIntensity);
  BilevelPage page;
  page.width = kFaxWidth;
  page.height = grey.height;
  page.bytesPerRow = kFaxWidth / 8;
  // Clear bits mean white, so the columns beyond a narrow grey page need no further work.
  page.bits.assign(static_cast<std::size_t>(page.bytesPerRow) * page.height, 0);
  const int columns = std::min(grey.width, kFaxWidth);
  for (int y = 0; y < grey.height; ++y) {
    const std::uint8_t* row = grey.pixels.data() + static_cast<std::size_t>(y) * grey.width;
    std::uint8_t* out = page.bits.data() + static_cast<std::size_t>(y) * page.bytesPerRow;
    // Column 10 falls in byte 1 under the mask 0x80 >> 2 = 0x20.
    for (int x = 0; x < columns; ++x)
      if (row[x] < threshold) out[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
  }
  return page;
}

bool WriteTiffPage(const std::string& path, const BilevelPage& page, PageFormat format,
                   int xdpi, int ydpi, std::string* error) {
  // These handlers are global to libtiff and stay in place after the return.
  TIFFSetErrorHandler(QuietTiff);
  TIFFSetWarningHandler(QuietTiff);
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return Fail(error, "cannot create " + path);
  std::uint16_t compression = COMPRESSION_CCITTFAX3;
  if (format == PageFormat::TiffG4) compression = COMPRESSION_CCITTFAX4;
  if (format == PageFormat::TiffPackBits) compression = COMPRESSION_PACKBITS;
  // The first refused tag skips the rest. MINISWHITE matches our set-bit-is-black rows, and a
  // strip as high as the page lets one write of strip 0 carry the whole image.
  bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(page.width)) &&
            TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(page.height)) &&
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1) &&
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1) &&
            TIFFSetField(tif, TIFFTAG_COMPRESSION, compression) &&
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE) &&
            TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB) &&
            TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
            TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) &&
            TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(xdpi)) &&
            TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(ydpi)) &&
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(page.height));
  // This tag belongs to the Group 3 codec, so libtiff accepts it only once the compression has
  // been set.
  if (ok && format == PageFormat::TiffG3) ok = TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, 0);
  if (ok) {
    tmsize_t size = static_cast<tmsize_t>(page.bits.size());
    ok = TIFFWriteEncodedStrip(tif, 0, const_cast<std::uint8_t*>(page.bits.data()), size) == size;
  }
  if (ok) ok = TIFFWriteDirectory(tif) != 0;
  // Closed on success and failure alike, so the handle is released; the file of a failed page
  // stays on disk.
  TIFFClose(tif);
  return ok ? true : Fail(error, "cannot write the page " + path);
}

bool DcxWriter::Open(const std::string& path, std::string* error) {
  // Offsets of an earlier file must not reach this one's table.
  offsets_.clear();
  out_.open(path, std::ios::binary | std::ios::trunc);
  if (!out_) return Fail(error, "cannot create " + path);
  // The header and an empty table; Close fills the table in.
  std::string header(4 + 4 * (kMaxDcxPages + 1), '\0');
  PutU32(header.data(), 987654321u);
  out_.write(header.data(), static_cast<std::streamsize>(header.size()));
  return out_ ? true : Fail(error, "cannot write " + path);
}

bool DcxWriter::AddPage(const BilevelPage& page, int xdpi, int ydpi, std::string* error) {
  if (offsets_.size() >= static_cast<std::size_t>(kMaxDcxPages))
    return Fail(error, "a DCX file holds at most 1023 pages");
  // Taken before the header is written, so it is the start of the page; the first page lies at 4 +
  // 4 * 1024 = 4100.
  offsets_.push_back(static_cast<std::uint32_t>(out_.tellp()));
  std::string header(128, '\0');
  header[0] = 0x0A;  // PCX
  header[1] = 5;     // version 3.0
  header[2] = 1;     // run-length encoded
  header[3] = 1;     // bits a pixel
  // PCX stores the last column and row, not the size: a width of 1728 is written as 1727, with the
  // first column and row left at 0.
  PutU16(header, 8, static_cast<std::uint16_t>(page.width - 1));
  PutU16(header, 10, static_cast<std::uint16_t>(page.height - 1));
  PutU16(header, 12, static_cast<std::uint16_t>(xdpi));
  PutU16(header, 14, static_cast<std::uint16_t>(ydpi));
  for (int i = 19; i < 22; ++i) header[i] = static_cast<char>(0xFF);  // entry 1 white
  header[65] = 1;    // planes
  PutU16(header, 66, static_cast<std::uint16_t>(page.bytesPerRow));
  PutU16(header, 68, 1);  // monochrome palette
  std::string data;
  data.reserve(page.bits.size() / 4);
  for (int y = 0; y < page.height; ++y) {
    const std::uint8_t* row = page.bits.data() + static_cast<std::size_t>(y) * page.bytesPerRow;
    int x = 0;
    // Runs stop at the end of a row. A white row of 216 bytes becomes runs of 63, 63, 63 and 27,
    // the last written as DB FF.
    while (x < page.bytesPerRow) {
      // PCX stores a set bit as white: the inverse of our black bits.
      std::uint8_t value = static_cast<std::uint8_t>(~row[x]);
      int run = 1;
      while (x + run < page.bytesPerRow && run < 63 &&
             static_cast<std::uint8_t>(~row[x + run]) == value)
        ++run;
      // A reader takes a byte with both top bits set for a count, so even a single such value
      // needs one: a lone C5 is written as C1 C5.
      if (run > 1 || (value & 0xC0) == 0xC0) data.push_back(static_cast<char>(0xC0 | run));
      data.push_back(static_cast<char>(value));
      x += run;
    }
  }
  out_.write(header.data(), static_cast<std::streamsize>(header.size()));
  out_.write(data.data(), static_cast<std::streamsize>(data.size()));
  return out_ ? true : Fail(error, "cannot write a DCX page");
}

bool DcxWriter::Close(std::string* error) {
  char table[4 * kMaxDcxPages];
  std::memset(table, 0, sizeof table);
  for (std::size_t i = 0; i < offsets_.size(); ++i) PutU32(table + 4 * i, offsets_[i]);
  // Skips the leading number. The table covers 1023 entries, so the 1024th keeps the zero from
  // Open and ends even a full table.
  out_.seekp(4);
  out_.write(table, sizeof table);
  out_.flush();
  // Read after the flush, so that a failure to write buffered data still counts.
  bool ok = static_cast<bool>(out_);
  out_.close();
  return ok ? true : Fail(error, "cannot write the DCX file");
}

}  // namespace rendering
