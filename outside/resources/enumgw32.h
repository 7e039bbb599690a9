// enumgw32: the C interface of the language resource library
// libenumgw32.so ("enu" + "mgw32").
//
// The library holds the system's string table and the own tables of a few
// programs, generated at build time from strings.txt.  Programs do not link
// it: platform::ResourceLibrary (platform/resources.h) opens it with dlopen
// and resolves these entries by name.
//
//   MgwResourceString(id)              text `id` of the system's table
//   MgwModuleResourceString(mod, id)   text `id` of program `mod`'s table
//                                      (null or "" is the system's table)
//   MgwResourceCount()                 number of texts in all tables
//   MgwResourceVersion()               version of this interface (1)
//
// Texts are NUL-terminated Windows-1252 bytes owned by the library, valid
// while it stays loaded; null means the number is not in the table.  The
// data is read-only: every entry is safe between threads.
#pragma once

extern "C" {
const char* MgwResourceString(unsigned id);
const char* MgwModuleResourceString(const char* module, unsigned id);
unsigned MgwResourceCount();
unsigned MgwResourceVersion();
}
