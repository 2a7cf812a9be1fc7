// The signed release manifest: what is accepted (product, channel, version, signature) and what is
// refused, and the bounds of the downloads that fetch it.
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "release_fetch.h"
#include "release_install.h"
#include "release_manifest.h"
#include "release_signature.h"
#include "support/scratch_dir.h"
#include "updater_job.h"

namespace lanshu::release {
namespace {
using lanshu::testing::ScratchDir;

// Product lanshu on channel stable with a 64-character sha256; the default version v3.1 is newer
// than the running v3.0 that AcceptManifestTest sets.
ReleaseManifest sample(const std::string& version = "v3.1") {
  return {"lanshu", "stable", version, "lanshu-3.1.tar.xz", 1234, std::string(64, 'a')};
}

TEST(ReleaseManifestTest, ReadsBackWhatItWritesAndRefusesMalformedManifests) {
  const std::string good = FormatManifest(sample());
  // The written form is a header line naming form 1, then key=value lines in a fixed order, each
  // ended by a newline, including the last.
  EXPECT_EQ(good,
            "lanshu-release-manifest 1\nproduct=lanshu\nchannel=stable\nversion=v3.1\narchive=lanshu-3.1.tar.xz\n"
            "size=1234\nsha256=" +
                std::string(64, 'a') + "\n");
  // A key the parser does not know, after the known ones, is ignored rather than refused.
  const auto parsed = ParseManifest(good + "future=ignored\n");
  ASSERT_TRUE(parsed.isOk()) << parsed.error().detail;
  EXPECT_EQ(parsed->version, "v3.1");
  EXPECT_EQ(parsed->size, 1234);
  // Replaces the first occurrence of from in the good text; from must occur, since
  // std::string::replace throws when find gives npos.
  auto with = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Case {
    const char* name;
    std::string text;
    const char* says;
  } cases[] = {
      {"no header", good.substr(good.find('\n') + 1), "known form"},
      {"no line end", good.substr(0, good.size() - 1), "line end"},
      {"twice", good + "version=v9.9\n", "names version twice"},
      {"missing", with("size=1234\n", ""), "has no size"},
      {"path in name", with("archive=lanshu-3.1.tar.xz", "archive=../lanshu-3.1.tar.xz"), "archive name"},
      {"zip", with("archive=lanshu-3.1.tar.xz", "archive=lanshu-3.1.zip"), "archive name"},
      {"negative size", with("size=1234", "size=-1"), "size is not a number"},
      {"short hash", with(std::string(64, 'a'), "abc"), "sha256"},
      {"version words", with("version=v3.1", "version=latest"), "version"},
      {"oversized", good + std::string(5000, '#'), "too large"},
  };
  for (const auto& c : cases) {
    const auto r = ParseManifest(c.text);
    ASSERT_FALSE(r.isOk()) << c.name;
    EXPECT_NE(r.error().detail.find(c.says), std::string::npos) << c.name << ": " << r.error().detail;
  }
}

// Parts compare as numbers: v3.10 beats v3.9, a missing part counts as zero (v3.1 equals v3.1.0),
// a leading zero is ignored (v3.01 equals v3.1), and the v may be upper case.
TEST(ReleaseManifestTest, VersionsCompareNumberByNumber) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"v3.1", "v3.0", 1}, {"v3.0", "v3.1", -1}, {"v3.10", "v3.9", 1}, {"v3.1", "v3.1.0", 0},
      {"V3.1", "v3.1", 0}, {"v4", "v3.99", 1},   {"v3.01", "v3.1", 0}, {"v10.0", "v9.0", 1},
  };
  for (const auto& c : cases) {
    const int got = CompareVersions(c.a, c.b);
    // Reduces any magnitude to -1, 0 or 1, so only the sign of the comparison is checked.
    EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
  }
  // A version needs a leading v and non-empty, dot-separated numeric parts with nothing after
  // them.
  for (const char* bad : {"", "v", "3.1", "v3.", "v3..1", "v3.1-rc1", "v 3"})
    EXPECT_FALSE(IsReleaseVersion(bad)) << bad;
}

// Each test gets a fresh key pair; the job trusts its public half as hex, expects channel stable
// and runs v3.0.
class AcceptManifestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // sodium_init gives 0, or 1 if it already ran, and -1 on failure; key generation must not run
    // before it succeeds.
    ASSERT_GE(sodium_init(), 0);
    m_public.resize(kPublicKeyBytes);
    m_secret.resize(kSecretKeyBytes);
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(m_public.data()),
                        reinterpret_cast<unsigned char*>(m_secret.data()));
    m_job.address = "http://127.0.0.1:1/download/lanshu-3.1.manifest";
    // The install folder is not created here, so no version has been installed unless a test
    // records one.
    m_job.installDir = m_dir / "install";
    m_job.publicKeyHex = ToHex(m_public);
    m_job.channel = "stable";
    m_job.runningVersion = "v3.0";
  }
  Result<ReleaseManifest> offer(const ReleaseManifest& m) {
    const std::string text = FormatManifest(m);
    // Signs exactly the formatted text, so any change made to the text after signing must fail the
    // check.
    return AcceptManifest(m_job, text, *SignManifest(text, m_secret));
  }

  ScratchDir m_dir;
  std::string m_public;
  std::string m_secret;
  UpdaterJob m_job;
};

TEST_F(AcceptManifestTest, OnlyASignedNewerReleaseForThisProductAndChannelIsAccepted) {
  ASSERT_TRUE(offer(sample()).isOk());
  ReleaseManifest other = sample();
  other.product = "another";
  ReleaseManifest beta = sample();
  beta.channel = "beta";
  struct Case {
    const char* name;
    ReleaseManifest m;
    const char* says;
  } cases[] = {
      {"same version", sample("v3.0"), "not newer than the running v3.0"},
      {"older version", sample("v2.9"), "not newer than the running v3.0"},
      {"other product", other, "another product"},
      {"other channel", beta, "channel beta"},
  };
  for (const auto& c : cases) {
    const auto r = offer(c.m);
    ASSERT_FALSE(r.isOk()) << c.name;
    EXPECT_NE(r.error().detail.find(c.says), std::string::npos) << c.name << ": " << r.error().detail;
  }
}

TEST_F(AcceptManifestTest, AnAlteredOrForeignManifestIsRefused) {
  const std::string text = FormatManifest(sample());
  const std::string signature = *SignManifest(text, m_secret);
  std::string altered = text;
  // v9.1 is the same length as v3.1 and still a valid version, so only the signature can reveal
  // the change.
  altered.replace(altered.find("v3.1"), 4, "v9.1");
  // A second key pair whose valid signature the job's public key must not accept.
  std::string foreignPublic(kPublicKeyBytes, '\0');
  std::string foreignSecret(kSecretKeyBytes, '\0');
  crypto_sign_keypair(reinterpret_cast<unsigned char*>(foreignPublic.data()),
                      reinterpret_cast<unsigned char*>(foreignSecret.data()));
  struct Case {
    const char* name;
    std::string text;
    std::string signature;
    const char* says;
  } cases[] = {
      {"altered", altered, signature, "signature does not match"},
      {"foreign key", text, *SignManifest(text, foreignSecret), "signature does not match"},
      {"truncated signature", text, signature.substr(0, 63), "signature file is malformed"},
      {"no signature", text, "", "signature file is malformed"},
  };
  for (const auto& c : cases) {
    const auto r = AcceptManifest(m_job, c.text, c.signature);
    ASSERT_FALSE(r.isOk()) << c.name;
    EXPECT_NE(r.error().detail.find(c.says), std::string::npos) << c.name << ": " << r.error().detail;
  }
}

// The recorded v3.2 outranks the running v3.0: v3.1 and v3.2 are refused though newer than what
// runs, and v3.3 passes.
TEST_F(AcceptManifestTest, AReleaseNotAboveTheHighestEverInstalledIsRefused) {
  std::filesystem::create_directories(m_job.installDir);
  ASSERT_TRUE(RecordInstalledVersion(m_job.installDir, "v3.2").isOk());
  for (const char* version : {"v3.1", "v3.2"}) {
    const auto r = offer(sample(version));
    ASSERT_FALSE(r.isOk()) << version;
    EXPECT_NE(r.error().detail.find("not newer than v3.2, installed before"), std::string::npos) << r.error().detail;
  }
  EXPECT_TRUE(offer(sample("v3.3")).isOk());
}

// A loopback listener that takes connections into its backlog and never answers.
class SilentServer {
 public:
  // sin_port is left zero, so the kernel picks a free port, which getsockname reads back; if any
  // step fails, url stays empty, which the test checks first.
  SilentServer() {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // With a backlog of 8, connections complete in the kernel but are never accepted and never get
    // a byte.
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(m_fd, 8) == 0 &&
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
      m_url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/x.manifest";
    }
  }
  ~SilentServer() { ::close(m_fd); }
  const std::string& url() const { return m_url; }

 private:
  int m_fd = -1;
  std::string m_url;
};

// The first fetch may end only by its 500 ms deadline (ETIMEDOUT); the second has five minutes but
// is cancelled after 300 ms (ECANCELED). The 5-second bound shows neither waits for the silent
// server.
TEST(ReleaseFetchTest, EveryDownloadHasADeadlineAndCanBeCancelled) {
  SilentServer server;
  ASSERT_FALSE(server.url().empty());
  ScratchDir dir;
  // Never set, so only the deadline can end this fetch.
  std::atomic<bool> never{false};
  auto started = std::chrono::steady_clock::now();
  const auto text = FetchText(server.url(), kMaxManifestBytes, std::chrono::milliseconds(500), never);
  ASSERT_FALSE(text.isOk());
  EXPECT_EQ(text.error().code, ETIMEDOUT) << text.error().detail;
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

  std::atomic<bool> cancel{false};
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel = true;
  });
  started = std::chrono::steady_clock::now();
  const Status file = FetchToFile(
      server.url(), dir / "archive", 1000, std::chrono::minutes(5), [](std::int64_t, std::int64_t) {}, cancel);
  canceller.join();
  ASSERT_FALSE(file.isOk());
  EXPECT_EQ(file.error().code, ECANCELED) << file.error().detail;
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

}  // namespace
}  // namespace lanshu::release
