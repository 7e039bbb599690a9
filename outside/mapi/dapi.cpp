/*
 * Hands callers the product version macros, 5.5 build 2653 unless the build overrides them, and
 * writes nothing when an argument is null.
 */
#include "outside/mapi/dapi.h"

#ifndef DAPI_VERSION_MS
#define DAPI_VERSION_MS 0x00050005u  // 5.5
#endif
#ifndef DAPI_VERSION_LS
#define DAPI_VERSION_LS 0x0A5D0000u  // build 2653
#endif

extern "C" int DAPIProductVersion(std::uint32_t* versionMS, std::uint32_t* versionLS) {
  if (!versionMS || !versionLS) return 0;
  *versionMS = DAPI_VERSION_MS;
  *versionLS = DAPI_VERSION_LS;
  return 1;
}
