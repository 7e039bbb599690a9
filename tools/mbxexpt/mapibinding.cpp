/*
 * Opens the messaging library and fills the function slots by exported name, giving up at the
 * first one that is missing.
 */
#include "tools/mbxexpt/mapibinding.h"

bool MapiLibrary::Open(const std::string& path, std::string* error) {
  if (!library.Open(path, error)) return false;
  bool bound = true;
  auto bind = [&](auto* slot, const char* name) {
    // Skips the remaining names after a failure, so that error keeps the reason for the first.
    if (!bound) return;
    using Fn = std::remove_reference_t<decltype(*slot)>;
    *slot = library.Function<Fn>(name, error);
    if (!*slot) bound = false;
  };
  bind(&Initialize, "MAPIInitialize");
  bind(&Uninitialize, "MAPIUninitialize");
  bind(&LogonEx, "MAPILogonEx");
  bind(&AllocateBuffer, "MAPIAllocateBuffer");
  bind(&AllocateMore, "MAPIAllocateMore");
  bind(&FreeBuffer, "MAPIFreeBuffer");
  bind(&QueryAllRows, "HrQueryAllRows");
  bind(&FreeRows, "FreeProws");
  if (!bound) library.Close();
  return bound;
}
