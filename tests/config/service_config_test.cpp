/*
 * Checks how the service configuration is built: compiled-in defaults, ini text parsed over a base
 * config, and files loaded from beside the program and then from the user's config folder. Tests
 * that load files install a log sink that collects each message with a line feed. The checks then
 * show which warnings appeared and that secret values never reach the log. Each sink is reset with
 * an empty one before the assertions run, so later tests log normally.
 */
#include "config/service_config.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/log.h"
#include "platform/file_store.h"
#include "platform/paths.h"
#include "support/scratch_dir.h"

namespace lanshu::config {
namespace {

TEST(ServiceConfig, DefaultsCarryTheBuildValuesAndNoSecret) {
  const ServiceConfig d = DefaultServiceConfig();
  EXPECT_FALSE(d.backEndHost.empty());
  // rfind with position 0 is a starts-with test: the default test page must begin with "http".
  EXPECT_EQ(d.testPage.rfind("http", 0), 0u);
  EXPECT_EQ(d.nodeListKey, "");
  EXPECT_EQ(d.gameDialPassword, "");
  EXPECT_EQ(d.facility, "") << "the demo tunnel is never the default";
}

// The secrets come from the service.ini the build puts beside each program (this test's too),
// private to the user; the user's own file wins key by key.
TEST(ServiceConfig, TheShippedFileCarriesTheSecretsAndTheUsersFileWins) {
  const std::string programDir = platform::ExecutableDir();
  struct stat st {};
  ASSERT_EQ(::stat((programDir + "service.ini").c_str(), &st), 0) << "the build ships service.ini beside " << programDir;
  // Only the permission bits are compared: the shipped file must be readable and writable by its
  // owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  lanshu::testing::ScratchDir config;
  std::string logged;
  // The final check requires this string to stay empty, so loading both the shipped and the user
  // files must log nothing at all.
  log::setSink([&](const log::Record& r) { logged += std::string(r.message) + "\n"; });
  const ServiceConfig shipped = platform::LoadServiceConfig(programDir, config.path());
  lanshu::testing::writeFile(config / "service.ini", "[service]\ngamedialpassword=mine\n");
  ::chmod((config / "service.ini").c_str(), 0600);
  // Loaded again once the user file exists, so this result shows the user's keys laid over the
  // shipped ones.
  const ServiceConfig own = platform::LoadServiceConfig(programDir, config.path());
  log::setSink({});
  // The values the published node lists and the game servers of this deployment expect.
  EXPECT_EQ(shipped.nodeListKey, "&W#7Q(P!3Z>K_9@V)R4<N%8T^Y");
  EXPECT_EQ(shipped.gameDialPassword, "Rq9wUd0wGk1bOo8G");
  EXPECT_EQ(shipped.backEndHost, DefaultServiceConfig().backEndHost);
  EXPECT_EQ(own.gameDialPassword, "mine");
  // A key the user file lacks falls through to the value from the shipped file.
  EXPECT_EQ(own.nodeListKey, shipped.nodeListKey);
  EXPECT_EQ(logged, "");
}

TEST(ServiceConfig, TheSchemeIsHttpOrHttpsAndPrefixesTheHost) {
  const struct {
    const char* ini;
    const char* base;
  } cases[] = {
      {"[service]\nhost=api.example:443\nscheme=https\n", "https://api.example:443"},
      {"[service]\nhost=127.0.0.1:9000\nscheme=http\n", "http://127.0.0.1:9000"},
      {"[service]\nhost=127.0.0.1:9000\nscheme=ftp\n", "http://127.0.0.1:9000"},   // refused: the default stays
      {"[service]\nhost=127.0.0.1:9000\nscheme=HTTPS\n", "http://127.0.0.1:9000"},  // exactly as written
  };
  // The base scheme is set to http so that a refused or miscased scheme shows up as the http
  // prefix in the expected result.
  ServiceConfig base = DefaultServiceConfig();
  base.backEndScheme = "http";
  for (const auto& c : cases) EXPECT_EQ(BackEndBase(ParseServiceConfig(c.ini, base)), c.base) << c.ini;
}

TEST(ServiceConfig, WithoutEitherFileTheSecretsAreMissingAndSaidToBe) {
  lanshu::testing::ScratchDir program;
  lanshu::testing::ScratchDir config;
  std::string logged;
  log::setSink([&](const log::Record& r) { logged += std::string(r.message) + "\n"; });
  // Nothing beside the program: the system's file is looked for instead (not there either).
  const ServiceConfig c = platform::LoadServiceConfig(program.path(), config.path(), program / "system.ini");
  log::setSink({});
  EXPECT_EQ(c.nodeListKey, "");
  EXPECT_EQ(c.gameDialPassword, "");
  // The warning names both places searched, the system file and the user file, in that order.
  EXPECT_NE(logged.find("no nodelistkey in " + (program / "system.ini") + " or " + (config / "service.ini")),
            std::string::npos)
      << logged;
  EXPECT_NE(logged.find("no gamedialpassword"), std::string::npos) << logged;
}

TEST(ServiceConfig, FileOverridesOnlyTheKeysItHolds) {
  // One text covers several parsing rules: a line starting with ";" is skipped, section and key
  // names match regardless of case, spaces around "=" are trimmed, CR LF line ends are accepted
  // and surrounding quotes are removed.
  const ServiceConfig c = ParseServiceConfig(
      "; deployment\r\n[Service]\r\nHOST = 127.0.0.1:9000\r\nchatlink=\r\ngamedialpassword=\"s p\"\r\n[other]\r\n"
      "nodelistkey=ignored\r\nfacility=demo\r\n");
  EXPECT_EQ(c.backEndHost, "127.0.0.1:9000");
  EXPECT_EQ(c.chatLink, "");  // present and empty
  EXPECT_EQ(c.gameDialPassword, "s p");
  // nodelistkey appears only under [other], so it keeps the default value.
  EXPECT_EQ(c.nodeListKey, DefaultServiceConfig().nodeListKey);
  EXPECT_EQ(c.testPage, DefaultServiceConfig().testPage);
  EXPECT_EQ(c.facility, "");  // only in [service]
  // Called without a base, facility is still taken when it sits under [service].
  EXPECT_EQ(ParseServiceConfig("[service]\nfacility=demo\n").facility, "demo");
}

TEST(ServiceConfig, ReadableByOthersIsLoggedWithoutItsValues) {
  lanshu::testing::ScratchDir dir;
  const std::string path = dir / "service.ini";
  lanshu::testing::writeFile(path, "[service]\nnodelistkey=TopSecretKey\n");
  // Mode 0644 lets group and others read the file, which is what triggers the warning.
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  std::string logged;
  log::setSink([&](const log::Record& r) { logged += std::string(r.message) + "\n"; });
  // Loaded once while others can read it and once after chmod 0600, so exactly one warning is
  // expected.
  const ServiceConfig c = platform::LoadServiceConfigFile(path);
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  const ServiceConfig quiet = platform::LoadServiceConfigFile(path);
  log::setSink({});
  EXPECT_EQ(c.nodeListKey, "TopSecretKey");
  EXPECT_EQ(quiet.nodeListKey, "TopSecretKey");
  EXPECT_NE(logged.find("other users can read it"), std::string::npos);
  EXPECT_EQ(logged.find("TopSecretKey"), std::string::npos);
  // The first and last line feed sit at the same position only when exactly one message was
  // logged.
  EXPECT_EQ(logged.find('\n'), logged.rfind('\n'));  // one warning, for the readable file only
  // A file that does not exist leaves the passed-in config unchanged, so c's key comes back.
  EXPECT_EQ(platform::LoadServiceConfigFile(dir / "missing.ini", c).nodeListKey, "TopSecretKey");
}

}  // namespace
}  // namespace lanshu::config
