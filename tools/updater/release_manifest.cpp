/*
 * Parses, formats, signs and checks the release manifest, which is a header line followed by
 * KEY=VALUE lines. ParseManifest splits the text into lines, refuses an unknown header and missing
 * or repeated keys, and checks each value with IsReleaseVersion, IsArchiveName and the size and
 * digest rules. FormatManifest writes the same keys back in a fixed order. Signatures are detached
 * libsodium signatures over the manifest bytes, and Sha256OfFile hashes a file in 64 KiB blocks
 * into a hex digest.
 */
#include "release_manifest.h"

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <map>
#include <vector>

#include "release_signature.h"

namespace lanshu::release {
namespace {

using R = Result<ReleaseManifest>;

// The text must be strictly longer than tail, so a name that is only ".tar.gz" does not count as
// ending in it.
bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool isDigits(const std::string& text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool isLowerHex(const std::string& text) {
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The numbers of a release version; empty for one that is not.
std::vector<std::string> versionParts(const std::string& version) {
  // For example, "v01.20" gives {"1", "20"} and "v0" gives {"0"}. "1.2", "v1." and "v1..2" give
  // none, because each part between dots must be a nonempty run of digits.
  if (version.size() < 2 || version.size() > 64 || (version[0] != 'v' && version[0] != 'V')) return {};
  std::vector<std::string> parts;
  std::size_t start = 1;
  while (true) {
    const std::size_t dot = version.find('.', start);
    std::string part = version.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (!isDigits(part)) return {};
    const std::size_t nonZero = part.find_first_not_of('0');
    // Stripping leading zeros lets compareNumbers order parts by length first, with no numeric
    // conversion and so no overflow for long parts.
    parts.push_back(nonZero == std::string::npos ? "0" : part.substr(nonZero));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts;
}

// For "10" against "9", the longer part is larger, so the result is 1. Parts of equal length
// compare as text, which matches their numeric order.
int compareNumbers(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

}  // namespace

std::string FormatManifest(const ReleaseManifest& m) {
  return std::string(kManifestHeader) + "\nproduct=" + m.product + "\nchannel=" + m.channel + "\nversion=" + m.version +
         "\narchive=" + m.archive + "\nsize=" + std::to_string(m.size) + "\nsha256=" + m.sha256Hex + "\n";
}

Result<ReleaseManifest> ParseManifest(const std::string& text) {
  if (static_cast<std::int64_t>(text.size()) > kMaxManifestBytes) return R::failure(EFBIG, "the manifest is too large");
  // A final line end means every find below succeeds, so the split yields no empty trailing line,
  // while an empty line inside the text fails the KEY=VALUE check.
  if (text.empty() || text.back() != '\n') return R::failure(EINVAL, "the manifest does not end with a line end");
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (lines.front() != kManifestHeader) return R::failure(EINVAL, "not a release manifest of a known form");
  std::map<std::string, std::string> values;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // Only the first '=' splits the line, so a value may itself hold '='.
    const std::size_t eq = lines[i].find('=');
    if (eq == std::string::npos || eq == 0) {
      return R::failure(EINVAL, "manifest line " + std::to_string(i + 1) + " is not KEY=VALUE");
    }
    if (!values.emplace(lines[i].substr(0, eq), lines[i].substr(eq + 1)).second) {
      return R::failure(EINVAL, "the manifest names " + lines[i].substr(0, eq) + " twice");
    }
  }
  ReleaseManifest m;
  for (const char* key : {"product", "channel", "version", "archive", "size", "sha256"}) {
    if (values.find(key) == values.end()) return R::failure(EINVAL, std::string("the manifest has no ") + key);
  }
  m.product = values["product"];
  m.channel = values["channel"];
  m.version = values["version"];
  m.archive = values["archive"];
  m.sha256Hex = values["sha256"];
  const std::string& size = values["size"];
  if (!IsReleaseVersion(m.version)) return R::failure(EINVAL, "the manifest's version is not of the form vN.N");
  if (!IsArchiveName(m.archive))
    return R::failure(EINVAL, "the manifest's archive name is not a plain .tar.gz/.tar.xz");
  // Allowing at most 12 digits keeps std::stoll within range.
  if (!isDigits(size) || size.size() > 12) return R::failure(EINVAL, "the manifest's size is not a number");
  m.size = std::stoll(size);
  if (m.size <= 0) return R::failure(EINVAL, "the manifest names an empty archive");
  if (m.sha256Hex.size() != 64 || !isLowerHex(m.sha256Hex)) {
    return R::failure(EINVAL, "the manifest's sha256 is not 64 hex digits");
  }
  return m;
}

bool IsArchiveName(const std::string& name) {
  if (name.empty() || name.front() == '.' || name.size() > 200) return false;
  for (const char c : name) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    if (!ok) return false;
  }
  return endsWith(name, ".tar.gz") || endsWith(name, ".tar.xz");
}

std::string ManifestNameFor(const std::string& archiveName) {
  if (!IsArchiveName(archiveName)) return {};
  // Both accepted endings are 7 characters long, so "app-v1.2.tar.xz" keeps "app-v1.2" and gains
  // kManifestSuffix.
  return archiveName.substr(0, archiveName.size() - 7) + kManifestSuffix;
}

bool IsReleaseVersion(const std::string& version) { return !versionParts(version).empty(); }

// Missing parts count as "0", so "v1.2" and "v1.2.0" compare equal. A string that is not a release
// version has no parts and compares like one made only of zeros.
int CompareVersions(const std::string& a, const std::string& b) {
  const std::vector<std::string> pa = versionParts(a);
  const std::vector<std::string> pb = versionParts(b);
  for (std::size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
    const int c = compareNumbers(i < pa.size() ? pa[i] : "0", i < pb.size() ? pb[i] : "0");
    if (c != 0) return c;
  }
  return 0;
}

Result<std::string> SignManifest(const std::string& manifest, const std::string& secretKey) {
  if (sodium_init() < 0) return Result<std::string>::failure(EIO, "the signature library could not start");
  if (secretKey.size() != kSecretKeyBytes) return Result<std::string>::failure(EINVAL, "malformed secret key");
  std::string signature(kSignatureBytes, '\0');
  crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                       reinterpret_cast<const unsigned char*>(manifest.data()), manifest.size(),
                       reinterpret_cast<const unsigned char*>(secretKey.data()));
  return signature;
}

Status VerifyManifest(const std::string& manifest, const std::string& signature, const std::string& publicKeyHex) {
  if (sodium_init() < 0) return Status::failure(EIO, "the signature library could not start");
  const std::string key = FromHex(publicKeyHex);
  // Both lengths are checked before verification, so a malformed key or signature is reported as
  // such rather than as a mismatch.
  if (key.size() != kPublicKeyBytes) return Status::failure(EINVAL, "no valid public key is built in");
  if (signature.size() != kSignatureBytes) return Status::failure(EINVAL, "the signature file is malformed");
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                  reinterpret_cast<const unsigned char*>(manifest.data()), manifest.size(),
                                  reinterpret_cast<const unsigned char*>(key.data())) != 0) {
    return Status::failure(EPERM, "the signature does not match (wrong key or altered manifest)");
  }
  return Status::ok();
}

Result<std::string> Sha256OfFile(const std::string& path) {
  if (sodium_init() < 0) return Result<std::string>::failure(EIO, "the signature library could not start");
  std::ifstream in(path, std::ios::binary);
  if (!in) return Result<std::string>::failure(ENOENT, "cannot read " + path);
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::vector<char> buf(1 << 16);
  // The last read usually comes up short and ends the loop, but gcount still holds the bytes it
  // got, so the tail of the file is hashed.
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    const std::streamsize n = in.gcount();
    if (n > 0) {
      crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(buf.data()),
                                static_cast<unsigned long long>(n));
    }
  }
  // Reaching the end of the file leaves bad() false; only a real read error sets it.
  if (in.bad()) return Result<std::string>::failure(EIO, "read error in " + path);
  std::string digest(crypto_hash_sha256_BYTES, '\0');
  crypto_hash_sha256_final(&state, reinterpret_cast<unsigned char*>(digest.data()));
  return ToHex(digest);
}

}  // namespace lanshu::release
