#pragma once
// The client's node values: the current game node, the current network node and the kept network
// list text. One instance per program, in its ClientState. Each value is replaced whole under a
// lock, and readers get a copy, so a reader on another thread never sees half of one. Changing a
// current node does not touch a running session: sessions copy the fields when they start.

#include <mutex>
#include <string>
#include <utility>

#include "nodes/node_line.h"

namespace lanshu::nodes {

class CurrentNodes {
 public:
  // Set by the automatic choice and by confirming the game node window; read by the game session.
  GameNode currentGameNode() const { return get(m_gameNode); }
  void setCurrentGameNode(GameNode node) { set(m_gameNode, std::move(node)); }

  // Set by confirming the network node window and by the random pick of a dial-up line; read by the network session
  // and the program proxy.
  NetworkNode currentNetworkNode() const { return get(m_networkNode); }
  void setCurrentNetworkNode(NetworkNode node) { set(m_networkNode, std::move(node)); }

  // The deciphered text of the list the network node window loaded last, whole and unsplit.
  std::string keptNetworkListText() const { return get(m_keptNetworkListText); }
  void setKeptNetworkListText(std::string text) { set(m_keptNetworkListText, std::move(text)); }

 private:
  template <class T>
  T get(const T& value) const {
    std::lock_guard lock(m_mutex);
    return value;
  }
  template <class T>
  void set(T& value, T replacement) {
    {
      std::lock_guard lock(m_mutex);
      std::swap(value, replacement);
    }
    // `replacement` now holds the old texts; they are freed here, outside the lock.
  }

  mutable std::mutex m_mutex;
  GameNode m_gameNode{};
  NetworkNode m_networkNode{};
  std::string m_keptNetworkListText{};
};

}  // namespace lanshu::nodes
