// libnxrtf.so and libnirtf.so: the rich-text filters of the Notes stand-in,
// one source built twice (MGW_RTF_IMPORT chooses the direction).
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "outside/notes/richtext.h"

namespace {

bool ReadAll(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream out;
  out << in.rdbuf();
  *text = out.str();
  return true;
}

bool WriteAll(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) std::uint16_t RtfFilterEntry(
    RtfFilterBlock* block, std::uint16_t flags, void*, void*, const char* rtfPath) {
  if (!block || !rtfPath || flags != 3) return 1;
  std::string richPath(block->fileName, sizeof block->fileName);
  richPath = richPath.substr(0, richPath.find('\0'));
  std::string in;
#ifdef MGW_RTF_IMPORT
  // RTF file into a rich-text file.
  if (block->first != 0x0A000001u || !ReadAll(rtfPath, &in)) return 2;
  if (in.compare(0, 5, "{\\rtf") != 0) return 3;
  return WriteAll(richPath, notesstandin::WrapRichText(in)) ? 0 : 4;
#else
  // Rich-text file into an RTF file.
  std::string rtf;
  if (block->first != 0 || block->second != 0 || !ReadAll(richPath, &in)) return 2;
  if (!notesstandin::UnwrapRichText(in, &rtf)) return 3;
  return WriteAll(rtfPath, rtf) ? 0 : 4;
#endif
}
