#pragma once
// Release keys: Ed25519 (libsodium). What is signed is the release manifest (release_manifest.h).
// Keys are files of hexadecimal text on one line: release.pub the 32-byte public key, release.key
// the 64-byte secret key (mode 0600).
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

// The environment variable a run sets to the demo key's hex when a build that trusts the demo key
// is meant to install anything (the demo and the tests).
inline constexpr const char* kDemoKeyVariable = "LANSHU_DEMO_RELEASE_KEY";

// The public key built into this program (hex, lower case), from the LANSHU_RELEASE_PUBLIC_KEY
// build option, and the release channel it accepts (LANSHU_RELEASE_CHANNEL).
std::string BuiltInPublicKeyHex();
std::string BuiltInChannel();
// True when the built-in key is the demo key of backend/demo/keys/, whose secret half is public.
bool TrustsDemoKey();
// The key to verify releases with: the built-in key, except that a build trusting the demo key
// gives an error unless LANSHU_DEMO_RELEASE_KEY names that key.
Result<std::string> TrustedPublicKeyHex();

// Writes a fresh key pair: dir/release.key (0600, created only when absent) and dir/release.pub.
Status GenerateKeyPair(const std::string& dir);

// Reads a secret key file (hex); refuses one that others may read.
Result<std::string> LoadSecretKey(const std::string& path);

}  // namespace lanshu::release
