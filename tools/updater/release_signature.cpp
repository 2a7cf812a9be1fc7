#include "release_signature.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/file_store.h"

#ifndef LANSHU_RELEASE_PUBLIC_KEY
#define LANSHU_RELEASE_PUBLIC_KEY ""
#endif

namespace lanshu::release {
namespace {

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}


bool sodiumReady() { return sodium_init() >= 0; }

// Feeds the whole file into the multi-part state.
Status hashFile(const std::string& file, crypto_sign_state& state) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Status::failure(ENOENT, "cannot read " + file);
  std::vector<char> buf(1 << 16);
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    const std::streamsize n = in.gcount();
    if (n > 0)
      crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(buf.data()),
                         static_cast<unsigned long long>(n));
  }
  if (in.bad()) return Status::failure(EIO, "read error in " + file);
  return Status::ok();
}

Status writeFileMode(const std::string& path, const std::string& bytes, mode_t mode, bool exclusive) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC), mode);
  if (fd < 0) return Status::failure(errno, "cannot create " + path + ": " + std::strerror(errno));
  const ssize_t n = ::write(fd, bytes.data(), bytes.size());
  const bool ok = n == static_cast<ssize_t>(bytes.size()) && ::fchmod(fd, mode) == 0;
  if (::close(fd) != 0 || !ok) return Status::failure(EIO, "cannot write " + path);
  return Status::ok();
}

}  // namespace

std::string ToHex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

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

Status VerifyFile(const std::string& file, const std::string& signatureFile, const std::string& publicKeyHex) {
  if (!sodiumReady()) return Status::failure(EIO, "the signature library could not start");
  const std::string key = FromHex(trimmed(publicKeyHex));
  if (key.size() != kPublicKeyBytes) return Status::failure(EINVAL, "no valid public key is built in");
  const auto signature = platform::ReadFileBytes(signatureFile);
  if (!signature) return Status::failure(ENOENT, "no signature file " + signatureFile);
  if (signature->size() != kSignatureBytes) return Status::failure(EINVAL, "the signature file is malformed");
  crypto_sign_state state;
  crypto_sign_init(&state);
  if (Status s = hashFile(file, state); !s) return s;
  std::string sig = *signature;
  if (crypto_sign_final_verify(&state, reinterpret_cast<unsigned char*>(sig.data()),
                               reinterpret_cast<const unsigned char*>(key.data())) != 0) {
    return Status::failure(EPERM, "the signature does not match (wrong key or altered file)");
  }
  return Status::ok();
}

Result<std::string> SignFile(const std::string& file, const std::string& secretKey) {
  if (!sodiumReady()) return Result<std::string>::failure(EIO, "the signature library could not start");
  if (secretKey.size() != kSecretKeyBytes) return Result<std::string>::failure(EINVAL, "malformed secret key");
  crypto_sign_state state;
  crypto_sign_init(&state);
  if (Status s = hashFile(file, state); !s) return Result<std::string>(s.error());
  std::string signature(kSignatureBytes, '\0');
  crypto_sign_final_create(&state, reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                           reinterpret_cast<const unsigned char*>(secretKey.data()));
  return signature;
}

Status GenerateKeyPair(const std::string& dir) {
  if (!sodiumReady()) return Status::failure(EIO, "the signature library could not start");
  std::string pk(kPublicKeyBytes, '\0');
  std::string sk(kSecretKeyBytes, '\0');
  crypto_sign_keypair(reinterpret_cast<unsigned char*>(pk.data()), reinterpret_cast<unsigned char*>(sk.data()));
  const std::string base = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  std::string skHex = ToHex(sk) + "\n";
  Status s = writeFileMode(base + "release.key", skHex, 0600, true);
  sodium_memzero(sk.data(), sk.size());
  sodium_memzero(skHex.data(), skHex.size());
  if (!s) return s;
  return writeFileMode(base + "release.pub", ToHex(pk) + "\n", 0644, false);
}

Result<std::string> LoadSecretKey(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Result<std::string>::failure(ENOENT, "cannot read " + path);
  if ((st.st_mode & 077) != 0) {
    return Result<std::string>::failure(EPERM, path + " may be read by others; make it private (chmod 600)");
  }
  const auto text = platform::ReadFileBytes(path);
  if (!text) return Result<std::string>(text.error());
  const std::string key = FromHex(trimmed(*text));
  if (key.size() != kSecretKeyBytes) return Result<std::string>::failure(EINVAL, path + " holds no secret key");
  return key;
}

}  // namespace lanshu::release
