#include "config/service_config.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/log.h"
#include "platform/file_store.h"
#include "support/scratch_dir.h"

namespace lanshu::config {
namespace {

TEST(ServiceConfig, DefaultsCarryTheBuildValuesAndTheServiceSecrets) {
  const ServiceConfig d = DefaultServiceConfig();
  EXPECT_FALSE(d.backEndHost.empty());
  EXPECT_EQ(d.testPage.rfind("http", 0), 0u);
  EXPECT_EQ(d.nodeListKey, "&W#7Q(P!3Z>K_9@V)R4<N%8T^Y");
  EXPECT_EQ(d.gameDialPassword, "Rq7mWt2xHc9pLs4N");
  EXPECT_EQ(d.facility, "") << "the demo tunnel is never the default";
}

TEST(ServiceConfig, FileOverridesOnlyTheKeysItHolds) {
  const ServiceConfig c = ParseServiceConfig(
      "; deployment\r\n[Service]\r\nHOST = 127.0.0.1:9000\r\nchatlink=\r\ngamedialpassword=\"s p\"\r\n[other]\r\n"
      "nodelistkey=ignored\r\nfacility=demo\r\n");
  EXPECT_EQ(c.backEndHost, "127.0.0.1:9000");
  EXPECT_EQ(c.chatLink, "");  // present and empty
  EXPECT_EQ(c.gameDialPassword, "s p");
  EXPECT_EQ(c.nodeListKey, DefaultServiceConfig().nodeListKey);
  EXPECT_EQ(c.testPage, DefaultServiceConfig().testPage);
  EXPECT_EQ(c.facility, "");  // only in [service]
  EXPECT_EQ(ParseServiceConfig("[service]\nfacility=demo\n").facility, "demo");
}

TEST(ServiceConfig, ReadableByOthersIsLoggedWithoutItsValues) {
  lanshu::testing::ScratchDir dir;
  const std::string path = dir / "service.ini";
  lanshu::testing::writeFile(path, "[service]\nnodelistkey=TopSecretKey\n");
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  std::string logged;
  log::setSink([&](const log::Record& r) { logged += std::string(r.message) + "\n"; });
  const ServiceConfig c = platform::LoadServiceConfigFile(path);
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  const ServiceConfig quiet = platform::LoadServiceConfigFile(path);
  log::setSink({});
  EXPECT_EQ(c.nodeListKey, "TopSecretKey");
  EXPECT_EQ(quiet.nodeListKey, "TopSecretKey");
  EXPECT_NE(logged.find("other users can read it"), std::string::npos);
  EXPECT_EQ(logged.find("TopSecretKey"), std::string::npos);
  EXPECT_EQ(logged.find('\n'), logged.rfind('\n'));  // one warning, for the readable file only
  EXPECT_EQ(platform::LoadServiceConfigFile(dir / "missing.ini").nodeListKey, DefaultServiceConfig().nodeListKey);
}

}  // namespace
}  // namespace lanshu::config
