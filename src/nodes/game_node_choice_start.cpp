// Kept apart from game_node_choice.cpp: these use the process's service configuration and threads.
#include <thread>
#include <utility>

#include "base/log.h"
#include "nodes/game_node_choice.h"
#include "nodes/node_list.h"

namespace lanshu::nodes {

std::optional<GameNode> ChooseGameNode(bool foreign, app::WindowPort& window, const Prober& probe,
                                       const web::Fetch& fetch) {
  return chooseGameNodeFromList(FetchNodeList(foreign, fetch), window, probe);
}

void StartChooseGameNode(bool foreign, app::WindowPort& window, Prober probe) {
  showGameNodeChoiceRunning(window);
  // Thread: "node-choice", one per opened game page; it ends with the choice.
  std::thread([foreign, &window, probe = std::move(probe)] {
    log::setThreadName("node-choice");
    ChooseGameNode(foreign, window, probe);
  }).detach();
}

}  // namespace lanshu::nodes
