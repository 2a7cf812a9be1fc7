#pragma once
// The user's own service.ini for a front end that a test runs with FrontEndCommand: the deployment's
// file beside the programs is root's (it holds the service's secrets), so the user's names the back
// end and the node lists' key.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "config/service_config.h"
#include "support/scratch_dir.h"
#include "support/service_process.h"

namespace lanshu::testing {

// The node lists' key of the deployment, as the build copied it beside the programs.
inline std::string DeploymentNodeListKey() {
  std::string ini = readFile(LANSHU_BINARY_DIR "/src/service.ini");
  if (ini.empty()) ini = readFile(LANSHU_SOURCE_DIR "/data/service.ini");
  return config::ParseServiceConfig(ini).nodeListKey;
}

// Writes HOME/config/lanshu/service.ini (0600, the user's) for the back end at `backEndHost`
// ("127.0.0.1:18080"). Call after FrontEndCommand has made the folders.
inline void WriteFrontEndServiceIni(const std::string& home, const FrontEndUser& user, const std::string& backEndHost) {
  const std::string folder = home + "config/lanshu";
  std::filesystem::create_directories(folder);
  const std::string ini = folder + "/service.ini";
  std::ofstream(ini) << "[service]\nhost=" << backEndHost << "\ntestpage=http://" << backEndHost
                     << "/online.txt\nnodelistkey=" << DeploymentNodeListKey() << "\n";
  for (const std::string& path : {folder, ini}) EXPECT_EQ(::chown(path.c_str(), user.uid, user.gid), 0) << path;
  ::chmod(ini.c_str(), 0600);
}

}  // namespace lanshu::testing
