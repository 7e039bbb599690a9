// secrets: passwords sealed for storage, so that no file of the gateway
// holds one in the clear.
//
//   std::string stored;
//   if (!msgkit::SealSecret(password, &stored)) ...   // no key: do not store
//   ...
//   std::string password;
//   if (!msgkit::OpenSecret(stored, &password)) ...   // lost key or damage
//
// Sealing encrypts and authenticates the text with libsodium's secretbox
// (XSalsa20-Poly1305) under the gateway's key, with a fresh random nonce
// for every call, and gives a printable text:
//   "$sb1$" + base64(nonce (24 bytes) + secretbox output (16 + n bytes))
// (standard base64 alphabet with padding), so it fits every text field and
// the archive string form.  An empty text seals to an empty text.
//
// Opening: a text that does not begin with the marker is a value stored in
// the clear by an older version and is returned as it stands (true).  A
// marked text is decoded and decrypted; false when that fails (damaged
// text, another key), and *clear is then empty.
//
// The key: 32 random bytes in the file "secret.key" of the Windows
// directory (platform::WindowsDirectory()), mode 0600.  The first seal
// creates it: the bytes go into a temporary file created with O_EXCL and
// mode 0600, which is then linked under the final name (which fails if
// another process got there first; its key is then used), so a reader never
// sees a half-written key.  Opening never creates a key.  A key file of the
// wrong size, or a symbolic link, is refused (never replaced: it may be the
// key of stored passwords).  The key is read once per process and Windows
// directory and kept in memory.
//
// Thread safety: every function may be called from any thread.  Nothing
// here throws.  Neither clear texts nor keys are ever logged.
#pragma once

#include <string>
#include <string_view>

#include "msgkit/message_types.h"

namespace msgkit {

// The marker that begins every sealed text.
inline constexpr std::string_view kSealedMarker = "$sb1$";

// True when `stored` begins with the sealed marker.
MSGKIT_EXPORT bool IsSealedSecret(std::string_view stored);

// Seals `clear` into *sealed (empty stays empty).  False when no key can
// be read or created, or the library cannot start; *sealed is then empty.
MSGKIT_EXPORT bool SealSecret(std::string_view clear, std::string* sealed);

// Opens a stored text into *clear (see the top).  False only for a sealed
// text that cannot be opened.
MSGKIT_EXPORT bool OpenSecret(std::string_view stored, std::string* clear);

// Full path of the key file in the current Windows directory.
MSGKIT_EXPORT std::string SecretKeyPath();

}  // namespace msgkit
