// sysutil_registry: one-call readers and writers of registry values, and
// the copy of a key with everything below it, on platform/registry.h.
//
//   std::string viewer = GetRegString(platform::RegRoot::LocalMachine,
//       "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\qvp32.exe", "");
//   SetRegDword(platform::RegRoot::LocalMachine, key, "Gray Intensity", 50);
//   CopyRegTree(platform::RegRoot::ClassesRoot, "txtfile\\shell\\printto",
//               platform::RegRoot::ClassesRoot, "txtfile\\shell\\FaxConvert", "");
//
// Readers open the key for reading only: reading never creates a key.
// GetRegString reads a string value (kRegSz or kRegExpandSz) that fits,
// with its terminator, in 128 bytes; GetRegDword reads a value of at most
// 4 bytes as a little-endian number.  An empty value name is the key's
// default value.  Readers give "" or 0 on any failure (missing key or
// value, another type, a value too long).
//
// Writers open the key, creating it and its missing parents, and write the
// value (strings with their terminator); 1 when the value was written, 0
// when the key could not be opened or created or the write failed.
//
// CopyRegTree copies the source key's sub-keys (recursively) and values,
// with their names, types and data, under the destination key, which is
// created (with the class name when it is new) and keeps what it holds
// already.  1 when everything was copied; 0 when the source key cannot be
// opened or anything could not be read or written.
//
// Every function may be called from any thread; nothing is shared between
// calls.  Nothing here throws, nothing is shown.
#pragma once

#include <cstdint>
#include <string>

#include "msgkit/message_types.h"
#include "platform/registry.h"

MSGKIT_EXPORT std::string GetRegString(platform::RegRoot root,
                                       const std::string& key,
                                       const std::string& value);
MSGKIT_EXPORT std::uint32_t GetRegDword(platform::RegRoot root,
                                        const std::string& key,
                                        const std::string& value);
MSGKIT_EXPORT int SetRegDword(platform::RegRoot root, const std::string& key,
                              const std::string& value, std::uint32_t data);
MSGKIT_EXPORT int SetRegBinary(platform::RegRoot root, const std::string& key,
                               const std::string& value, const void* data,
                               std::uint32_t size);
MSGKIT_EXPORT int SetRegString(platform::RegRoot root, const std::string& key,
                               const std::string& value, const std::string& data);
MSGKIT_EXPORT int CopyRegTree(platform::RegRoot sourceRoot,
                              const std::string& sourceKey,
                              platform::RegRoot destinationRoot,
                              const std::string& destinationKey,
                              const std::string& className);
