// dapi: libdapi.so, the stand-in of the Exchange directory interface.  The
// installation helper only loads it and reads its product version, the
// two version words of the library: the high word of `versionMS` is the
// major number (5 for 5.5, 6 for 6.0).  The build ships 5.5; tests build
// other versions of it with DAPI_VERSION_MS / DAPI_VERSION_LS.
#pragma once

#include <cstdint>

// 1 with both words set; 0 when an argument is null.
extern "C" __attribute__((visibility("default"))) int DAPIProductVersion(std::uint32_t* versionMS,
                                                                          std::uint32_t* versionLS);
using DapiProductVersionFunction = int (*)(std::uint32_t*, std::uint32_t*);
