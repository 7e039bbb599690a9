// codepage: conversion between the gateway's two 8-bit code pages, the
// ANSI page (Windows-1252, in which every string of the system is held) and
// the OEM page (CP850, that of DOS-era gateway files), and from ANSI to
// UTF-8 and back for the widget edge.
//
// AnsiToOem / OemToAnsi convert byte for byte: the result has the length
// of the input, bytes 0x00-0x7F are unchanged, and every other byte maps to
// exactly one byte:
//   - the same character in the other page when it has it (ANSI 0xE9 'é'
//     is OEM 0x82, ANSI 0xA0 no-break space is OEM 0xFF);
//   - otherwise a one-byte transliteration when one exists (the curly
//     quote ANSI 0x93 becomes '"');
//   - otherwise '?' (box-drawing OEM 0xB0, or ANSI 0x80 '€', whose nearest
//     forms take more than one byte).
// So a text survives ANSI -> OEM -> ANSI exactly when all its characters
// exist in both pages (ASCII, ANSI 0xA0-0xFF and 0x83 "ƒ").
//
// AnsiToUtf8 maps each ANSI byte to its character; the five bytes that
// Windows-1252 leaves undefined (0x81 0x8D 0x8F 0x90 0x9D) become the
// control characters U+0081 ... U+009D, as on Windows, so that they come
// back unchanged.  Utf8ToAnsi gives one ANSI byte per character, and '?'
// for a character that the page lacks and for each malformed UTF-8
// sequence.
//
// The mapping tables are built once, through iconv, on first use
// (std::call_once) independently of the process locale; after that the
// conversions are table look-ups.  All functions are safe between threads.
// If the system's iconv lacks one of the two code pages, every byte from
// 0x80 on converts to '?' (and CodePagesAvailable() returns false).
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::string AnsiToOem(std::string_view ansi);
std::string OemToAnsi(std::string_view oem);

char AnsiToOemChar(char ansi);
char OemToAnsiChar(char oem);

std::string AnsiToUtf8(std::string_view ansi);
std::string Utf8ToAnsi(std::string_view utf8);

// True when both code pages were found and the tables hold real mappings.
bool CodePagesAvailable();

}  // namespace platform
