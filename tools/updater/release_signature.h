#pragma once
// Release signatures: Ed25519 (libsodium's multi-part form, Ed25519ph, so that a release of any
// size is hashed as it is read) over the whole release archive, kept beside it as ARCHIVE.sig
// (the 64 signature bytes). Keys are files of hexadecimal text on one line: release.pub the
// 32-byte public key, release.key the 64-byte secret key (mode 0600).
//
// Shared by the updater (verification with the key built into it) and lanshu-backend (keygen,
// release).

#include <string>

#include "base/result.h"

namespace lanshu::release {

inline constexpr std::size_t kPublicKeyBytes = 32;
inline constexpr std::size_t kSecretKeyBytes = 64;
inline constexpr std::size_t kSignatureBytes = 64;

// Hexadecimal text <-> bytes; "" for text that is not an even number of hex digits.
std::string ToHex(const std::string& bytes);
std::string FromHex(const std::string& hex);

// The key built into this program (hex), from the LANSHU_RELEASE_PUBLIC_KEY build option.
std::string BuiltInPublicKeyHex();

// Checks `file` against the signature in `signatureFile` with the public key `publicKeyHex`.
// The error names the reason in one line ("signature does not match", "no signature file", ...).
Status VerifyFile(const std::string& file, const std::string& signatureFile, const std::string& publicKeyHex);

// The 64 signature bytes of `file` under the secret key `secretKey` (64 bytes).
Result<std::string> SignFile(const std::string& file, const std::string& secretKey);

// Writes a fresh key pair: dir/release.key (0600, created only when absent) and dir/release.pub.
Status GenerateKeyPair(const std::string& dir);

// Reads a secret key file (hex); refuses one that others may read.
Result<std::string> LoadSecretKey(const std::string& path);

}  // namespace lanshu::release
