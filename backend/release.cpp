/*
 * Places a signed release into a tree that publish has written. PublishRelease checks the archive
 * name, version, channel and base URL, and that the tree's m/appinfo.txt parses. It then describes
 * the archive in a manifest (size and SHA-256), signs the manifest and verifies the signature with
 * the public half of the key. The archive, the manifest, the signature and finally the rewritten
 * application information are each written through replaceFile, a temporary file renamed over the
 * target. The result is the manifest's download address.
 */
#include "release.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "platform/file_store.h"
#include "release_manifest.h"
#include "release_signature.h"
#include "web/service_info.h"
#include "web/web_address.h"

namespace lanshu::backend {
namespace {

// Beside the target, then renamed over it: a server never hands out half a file.
Status replaceFile(const std::string& path, const std::string& bytes) {
  // The temporary sits in the target's own folder, so the rename stays within one filesystem.
  const std::string temp = path + ".part";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush()) return Status::failure(EIO, "cannot write " + temp);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return Status::failure(errno, "cannot replace " + path);
  }
  return Status::ok();
}

// Up to 32 characters from lower-case letters, digits, '.', '-' and '_': "stable" passes, "Beta"
// fails.
bool safeChannel(const std::string& channel) {
  if (channel.empty() || channel.size() > 32) return false;
  for (const char c : channel) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_')) return false;
  }
  return true;
}

// The record with its version= and download= lines replaced; the rest unchanged.
std::string withRelease(const std::string& appInfo, const std::string& version, const std::string& download) {
  // The head runs up to and including the first CR LF of the blank line. From
  // "version=v1\r\ndownload=u\r\n\r\nT||a\r\n" the head is "version=v1\r\ndownload=u\r\n", and the
  // result is "version=v2\r\ndownload=D\r\n" followed by "\r\nT||a\r\n".
  const std::size_t blank = appInfo.find("\r\n\r\n");
  std::string head = appInfo.substr(0, blank + 2);
  std::string out;
  std::size_t start = 0;
  while (start < head.size()) {
    const std::size_t end = head.find("\r\n", start);
    std::string line = head.substr(start, end - start);
    start = end + 2;
    if (line.rfind("version=", 0) == 0) line = "version=" + version;
    if (line.rfind("download=", 0) == 0) line = "download=" + download;
    out += line + "\r\n";
  }
  return out + appInfo.substr(blank + 2);
}

}  // namespace

Result<std::string> PublishRelease(const ReleaseOptions& options) {
  using R = Result<std::string>;
  // When there is no '/', rfind returns npos and npos + 1 wraps to 0, so the whole argument is the
  // name.
  const std::string name = options.archive.substr(options.archive.rfind('/') + 1);
  if (!release::IsArchiveName(name)) {
    return R::failure(EINVAL, "the archive must be named NAME.tar.gz or NAME.tar.xz (letters, digits, . - _)");
  }
  if (!release::IsReleaseVersion(options.version)) {
    return R::failure(EINVAL, "the version must be v and dot-separated numbers (v3.1)");
  }
  if (!safeChannel(options.channel)) {
    return R::failure(EINVAL, "the channel must be lower-case letters, digits, . - _ (stable)");
  }
  std::string base = options.baseUrl;
  while (!base.empty() && base.back() == '/') base.pop_back();
  const std::string manifestName = release::ManifestNameFor(name);
  const std::string download = base + "/download/" + manifestName;
  if (!web::IsWebAddress(download)) return R::failure(EINVAL, "the base URL must be an http:// or https:// address");
  // Adds a '/' unless the tree already ends in one; an empty tree means paths relative to the
  // current folder.
  const std::string tree = options.tree.empty() || options.tree.back() == '/' ? options.tree : options.tree + "/";
  const std::string infoPath = tree + "m/appinfo.txt";
  const auto info = platform::ReadFileBytes(infoPath);
  if (!info) return R::failure(ENOENT, infoPath + " not found: publish the tree first");
  // The record must parse before anything is written, because withRelease relies on its layout.
  if (!web::ParseServiceInfo(*info)) return R::failure(EINVAL, infoPath + " is malformed: publish the tree again");

  const auto bytes = platform::ReadFileBytes(options.archive);
  if (!bytes) return R(bytes.error());
  // An empty archive is refused before it is hashed or signed.
  if (bytes->empty()) return R::failure(EINVAL, options.archive + " is empty");
  const auto sha256 = release::Sha256OfFile(options.archive);
  if (!sha256) return R(sha256.error());
  release::ReleaseManifest m;
  m.product = release::kProductName;
  m.channel = options.channel;
  m.version = options.version;
  m.archive = name;
  m.size = static_cast<std::int64_t>(bytes->size());
  m.sha256Hex = *sha256;
  const std::string manifest = release::FormatManifest(m);

  auto key = release::LoadSecretKey(options.keyFile);
  if (!key) return R(key.error());
  const auto signature = release::SignManifest(manifest, *key);
  // The public half is the secret key's second 32 bytes: check what was made before publishing it.
  const std::string publicHex = release::ToHex(key->substr(release::kSecretKeyBytes - release::kPublicKeyBytes));
  // The secret bytes are overwritten with zeros as soon as the signature and public half are
  // taken, so they are not kept for the rest of the call.
  key.value().assign(key->size(), '\0');
  if (!signature) return R(signature.error());
  // Verifying with the derived public half catches a key file whose halves do not belong together,
  // before anything is placed in the tree.
  if (Status s = release::VerifyManifest(manifest, *signature, publicHex); !s) {
    return R::failure(EIO, "the signed manifest does not verify: " + s.error().detail);
  }

  const std::string dir = tree + "download";
  // Only the last level is created; the tree itself already exists, since m/appinfo.txt was read
  // from it.
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return R::failure(errno, "cannot create " + dir);
  // The archive first, then its manifest and signature: what a manifest names is always there.
  if (Status s = replaceFile(dir + "/" + name, *bytes); !s) return R(s.error());
  if (Status s = replaceFile(dir + "/" + manifestName, manifest); !s) return R(s.error());
  if (Status s = replaceFile(dir + "/" + manifestName + release::kSignatureSuffix, *signature); !s) {
    return R(s.error());
  }
  // A failure on any earlier line leaves m/appinfo.txt pointing at the previous release.
  if (Status s = replaceFile(infoPath, withRelease(*info, options.version, download)); !s) return R(s.error());
  return download;
}

}  // namespace lanshu::backend
