#pragma once
// Files of a dial that may hold a secret (the L2TP pppd options, the IKE connection file) live in
// the private temporary folder only while the dial needs them. A process killed in that moment
// cannot remove them: the next start of any lanshu program does, unless a dial of a running
// program holds them.

#include <memory>
#include <string>

namespace lanshu::platform {

// Removes leftover secret files from `privateDir` (ending in '/') when no dial holds them; the
// number removed.
int RemoveLeftoverSecretFiles(const std::string& privateDir);

// Held by a dial from before it writes a secret file until it has removed it: a start of another
// program meanwhile leaves the folder's secret files alone.
class SecretFilesHold {
 public:
  explicit SecretFilesHold(const std::string& privateDir);
  ~SecretFilesHold();
  SecretFilesHold(const SecretFilesHold&) = delete;
  SecretFilesHold& operator=(const SecretFilesHold&) = delete;

 private:
  int m_fd = -1;
};

}  // namespace lanshu::platform
