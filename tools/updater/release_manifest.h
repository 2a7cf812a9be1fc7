#pragma once
// The release manifest: the small signed text that says what a release is. The signature covers
// the manifest, and the manifest names the archive by size and SHA-256, so an archive is only
// trusted through a manifest, and a manifest says which product, channel and version it is for
// (an older release, however genuinely signed, cannot pass for a newer one).
//
//   lanshu-release-manifest 1
//   product=lanshu
//   channel=stable
//   version=v3.1
//   archive=lanshu-3.1.tar.xz
//   size=123456
//   sha256=<64 lower-case hex digits>
//
// LF line ends, UTF-8 (in practice ASCII); every key once; unknown keys are ignored so that the
// format can grow. The signature is Ed25519 (pure, over the manifest bytes), 64 bytes, in the file
// MANIFEST.sig beside it. The manifest is NAME.manifest for the archive NAME.tar.gz or NAME.tar.xz;
// the archive sits in the same folder as the manifest.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/result.h"

namespace lanshu::release {

inline constexpr const char* kManifestHeader = "lanshu-release-manifest 1";
inline constexpr const char* kProductName = "lanshu";
inline constexpr const char* kManifestSuffix = ".manifest";
inline constexpr const char* kSignatureSuffix = ".sig";
// What the updater reads at most of each, before anything is verified.
inline constexpr std::int64_t kMaxManifestBytes = 4096;
inline constexpr std::int64_t kMaxSignatureFileBytes = 256;

struct ReleaseManifest {
  std::string product;
  std::string channel;
  std::string version;
  std::string archive;  // a plain file name: NAME.tar.gz or NAME.tar.xz
  std::int64_t size = 0;
  std::string sha256Hex;
};

std::string FormatManifest(const ReleaseManifest& manifest);
Result<ReleaseManifest> ParseManifest(const std::string& text);

// "NAME.tar.gz" / "NAME.tar.xz" with NAME of letters, digits, '.', '-', '_' (not starting with '.').
bool IsArchiveName(const std::string& name);
// NAME.manifest for an archive name; "" for a name that is not one.
std::string ManifestNameFor(const std::string& archiveName);

// Release versions: "v" (or "V") and dot-separated decimal numbers, "v3.1", "v3.10.2".
bool IsReleaseVersion(const std::string& version);
// <0, 0, >0 as a is below, equal to or above b, number by number ("v3.10" > "v3.9", "v3.1" ==
// "v3.1.0"). Both must be release versions.
int CompareVersions(const std::string& a, const std::string& b);

// Signs / verifies the exact manifest bytes (Ed25519). `secretKey` is 64 bytes.
Result<std::string> SignManifest(const std::string& manifest, const std::string& secretKey);
Status VerifyManifest(const std::string& manifest, const std::string& signature, const std::string& publicKeyHex);

// SHA-256 of a file as 64 lower-case hex digits.
Result<std::string> Sha256OfFile(const std::string& path);

}  // namespace lanshu::release
