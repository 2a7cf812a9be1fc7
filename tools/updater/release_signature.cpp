/*
 * Handles Ed25519 release keys through libsodium: hex conversion, the trusted key and channel
 * fixed at build time, key-pair generation and loading of a secret key. TrustedPublicKeyHex
 * accepts the built-in key only if it decodes to 32 bytes, and when that key is the demo key it
 * also needs the environment to repeat it. GenerateKeyPair writes both key files through
 * writeFileMode, and LoadSecretKey reads the secret file back only when group and others have no
 * access to it.
 */
#include "release_signature.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/file_store.h"

#ifndef LANSHU_RELEASE_PUBLIC_KEY
#define LANSHU_RELEASE_PUBLIC_KEY ""
#endif
#ifndef LANSHU_DEMO_RELEASE_PUBLIC_KEY
#define LANSHU_DEMO_RELEASE_PUBLIC_KEY "-"
#endif
#ifndef LANSHU_RELEASE_CHANNEL
#define LANSHU_RELEASE_CHANNEL "stable"
#endif

namespace lanshu::release {
namespace {

// Strips only trailing newlines, carriage returns and spaces, so a key file ending in "\r\n" or an
// environment value with a trailing newline still matches; leading whitespace is kept.
std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

// sodium_init returns 0 on first success and 1 when already initialised, so both count as ready;
// only a negative value is a failure.
bool sodiumReady() { return sodium_init() >= 0; }

Status writeFileMode(const std::string& path, const std::string& bytes, mode_t mode, bool exclusive) {
  // With `exclusive`, O_EXCL makes open fail on an existing file, so an existing secret key is
  // never overwritten; otherwise O_TRUNC replaces the contents. The mode given to open is reduced
  // by the umask and only applies to a new file, hence the fchmod below.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC), mode);
  if (fd < 0) return Status::failure(errno, "cannot create " + path + ": " + std::strerror(errno));
  const ssize_t n = ::write(fd, bytes.data(), bytes.size());
  const bool ok = n == static_cast<ssize_t>(bytes.size()) && ::fchmod(fd, mode) == 0;
  // The descriptor is closed whether or not the write succeeded; a short write or failed fchmod is
  // reported as EIO, not with its own errno.
  if (::close(fd) != 0 || !ok) return Status::failure(EIO, "cannot write " + path);
  return Status::ok();
}

}  // namespace

// Two lower-case digits per byte, high nibble first: byte 0xA7 gives "a7", so a 32-byte key
// becomes 64 characters.
std::string ToHex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

// Accepts both letter cases; an odd length or any non-hex character gives an empty result. "0aFf"
// decodes to the two bytes 0x0a and 0xff.
std::string FromHex(const std::string& hex) {
  auto value = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (hex.size() % 2 != 0) return {};
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = value(hex[i]);
    const int lo = value(hex[i + 1]);
    if (hi < 0 || lo < 0) return {};
    bytes += static_cast<char>(hi * 16 + lo);
  }
  return bytes;
}

std::string BuiltInPublicKeyHex() { return LANSHU_RELEASE_PUBLIC_KEY; }

std::string BuiltInChannel() { return LANSHU_RELEASE_CHANNEL; }

bool TrustsDemoKey() { return BuiltInPublicKeyHex() == LANSHU_DEMO_RELEASE_PUBLIC_KEY; }

Result<std::string> TrustedPublicKeyHex() {
  const std::string key = BuiltInPublicKeyHex();
  // Checking the decoded size also rejects text with non-hex characters: a valid key is exactly 64
  // hex digits.
  if (FromHex(key).size() != kPublicKeyBytes) {
    return Result<std::string>::failure(EINVAL, "no valid public key is built in");
  }
  if (TrustsDemoKey()) {
    // Anyone can sign with the demo key: a run must say that it means it.
    const char* named = std::getenv(kDemoKeyVariable);
    // Compared as text after trimming, so the variable must repeat the built-in key's exact hex,
    // letter case included.
    if (named == nullptr || trimmed(named) != key) {
      return Result<std::string>::failure(
          EPERM, std::string("this build trusts only the public demo release key, whose secret half anyone can read; "
                             "it installs nothing unless ") +
                     kDemoKeyVariable + " is set to that key (demo and tests only)");
    }
  }
  return key;
}

Status GenerateKeyPair(const std::string& dir) {
  if (!sodiumReady()) return Status::failure(EIO, "the signature library could not start");
  std::string pk(kPublicKeyBytes, '\0');
  std::string sk(kSecretKeyBytes, '\0');
  crypto_sign_keypair(reinterpret_cast<unsigned char*>(pk.data()), reinterpret_cast<unsigned char*>(sk.data()));
  // Adds a slash unless one is there: "keys" gives "keys/release.key".
  const std::string base = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  std::string skHex = ToHex(sk) + "\n";
  // The secret key is written first and exclusively, so if release.key already exists the function
  // stops before release.pub is touched and an existing pair is never split.
  Status s = writeFileMode(base + "release.key", skHex, 0600, true);
  // Both copies of the secret are wiped before the status is even checked, so a failed write
  // leaves none in memory.
  sodium_memzero(sk.data(), sk.size());
  sodium_memzero(skHex.data(), skHex.size());
  if (!s) return s;
  return writeFileMode(base + "release.pub", ToHex(pk) + "\n", 0644, false);
}

Result<std::string> LoadSecretKey(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Result<std::string>::failure(ENOENT, "cannot read " + path);
  // 077 selects the group and others permission bits; any one set is refused. stat follows
  // symlinks, so the target's mode is checked.
  if ((st.st_mode & 077) != 0) {
    return Result<std::string>::failure(EPERM, path + " may be read by others; make it private (chmod 600)");
  }
  const auto text = platform::ReadFileBytes(path);
  if (!text) return Result<std::string>(text.error());
  // A 64-byte key is 128 hex digits; trimmed drops the newline GenerateKeyPair wrote after them.
  const std::string key = FromHex(trimmed(*text));
  if (key.size() != kSecretKeyBytes) return Result<std::string>::failure(EINVAL, path + " holds no secret key");
  return key;
}

}  // namespace lanshu::release
