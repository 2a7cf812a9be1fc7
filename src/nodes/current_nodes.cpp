/*
 * Keeps three process-wide values, each in a function-local static with its own mutex: the current
 * game node, the current network node and the kept network list text. Readers get a copy taken
 * under the lock, and writers swap in a whole new value, so a reader on another thread never sees
 * a half-written one.
 */
#include "nodes/current_nodes.h"

#include <mutex>
#include <utility>

namespace lanshu::nodes {

namespace {

template <class T>
class Guarded {
 public:
  T get() const {
    std::lock_guard lock(m_mutex);
    return m_value;
  }
  void set(T value) {
    {
      std::lock_guard lock(m_mutex);
      std::swap(m_value, value);
    }
    // `value` now holds the old texts; they are freed here, outside the lock.
  }

 private:
  mutable std::mutex m_mutex;
  T m_value{};
};

Guarded<GameNode>& gameNode() {
  // Made on the first call; the language makes that first initialisation safe across threads.
  static Guarded<GameNode> value;
  return value;
}
Guarded<NetworkNode>& networkNode() {
  static Guarded<NetworkNode> value;
  return value;
}
Guarded<std::string>& keptText() {
  static Guarded<std::string> value;
  return value;
}

}  // namespace

GameNode currentGameNode() { return gameNode().get(); }
void setCurrentGameNode(GameNode node) { gameNode().set(std::move(node)); }

NetworkNode currentNetworkNode() { return networkNode().get(); }
void setCurrentNetworkNode(NetworkNode node) { networkNode().set(std::move(node)); }

std::string keptNetworkListText() { return keptText().get(); }
void setKeptNetworkListText(std::string text) { keptText().set(std::move(text)); }

}  // namespace lanshu::nodes
