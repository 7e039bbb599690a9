// mapibinding: the messaging library's functions that the export calls,
// bound by name from libmapi32.so in the program directory.
//
//   MapiLibrary mapi;
//   std::string why;
//   if (!mapi.Open(platform::JoinPath(platform::ProgramDirectory(), kMapiLibraryName), &why)) ...
//   mapi.Initialize(nullptr);
//
// Open is all or nothing: a library without one of the eight functions is
// closed again and the reason names the function.  The library stays
// loaded while the object lives.  One thread.
#pragma once

#include <string>

#include "outside/mapi/mapi32.h"
#include "platform/library.h"

inline constexpr const char* kMapiLibraryName = "libmapi32.so";

struct MapiLibrary {
  bool Open(const std::string& path, std::string* error);
  bool IsOpen() const { return library.IsOpen(); }

  MapiInitializeFunction Initialize = nullptr;
  MapiUninitializeFunction Uninitialize = nullptr;
  MapiLogonExFunction LogonEx = nullptr;
  MapiAllocateBufferFunction AllocateBuffer = nullptr;
  MapiAllocateMoreFunction AllocateMore = nullptr;
  MapiFreeBufferFunction FreeBuffer = nullptr;
  HrQueryAllRowsFunction QueryAllRows = nullptr;
  FreeProwsFunction FreeRows = nullptr;

  platform::Library library;
};
