// richtext: the stand-in's form of Notes rich text, shared by libnnotes.so
// and the two filter libraries.  A rich-text file is an envelope: the line
// "NOTES RICH TEXT 1" and then an RTF document.  The export filter
// (libnxrtf.so) takes the RTF out of an envelope, the import filter
// (libnirtf.so) puts an RTF file into one; both refuse what is not theirs.
//
// The filters' one entry (the libraries' ordinal 1):
//   RtfFilterBlock block{};              // fileName: the rich-text file
//   RtfFilterEntry(&block, 3, nullptr, nullptr, rtfPath) == 0  on success
#pragma once

#include <cstdint>
#include <string>

namespace notesstandin {

std::string WrapRichText(const std::string& rtf);
// False when `envelope` is not a rich-text file holding an RTF document.
bool UnwrapRichText(const std::string& envelope, std::string* rtf);
// A text as a plain RTF document: paragraphs at line ends.
std::string PlainTextToRtf(const std::string& text);

}  // namespace notesstandin

struct RtfFilterBlock {
  char fileName[100];
  std::uint32_t first;
  std::uint32_t second;
};
using RtfFilterEntryFn = std::uint16_t (*)(RtfFilterBlock* block, std::uint16_t flags, void*,
                                           void*, const char* rtfPath);
