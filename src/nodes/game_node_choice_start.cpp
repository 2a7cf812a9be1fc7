// Kept apart from game_node_choice.cpp: the fetch and the worker.
#include <utility>

#include "base/log.h"
#include "nodes/game_node_choice.h"

namespace lanshu::nodes {

std::optional<GameNode> ChooseGameNode(const NodeListSource& source, bool foreign, MainNodeView& view,
                                       CurrentNodes& nodes, const Prober& probe, const web::Fetch& fetch) {
  return chooseGameNodeFromList(FetchNodeListFrom(source.backEndBase, source.key, foreign, fetch), view, nodes, probe);
}

void StartChooseGameNode(bool foreign, base::Generation::Ticket page, const GameNodeChoice& choice) {
  showGameNodeChoiceRunning(choice.view);
  MainNodeView& view = choice.view;
  CurrentNodes& nodes = choice.nodes;
  choice.workers.start("node-choice", [foreign, page, &view, &nodes, source = choice.source, probe = choice.probe,
                                       fetch = choice.fetch](std::stop_token stop) {
    const std::string list = FetchNodeListFrom(source.backEndBase, source.key, foreign, fetch);
    if (stop.stop_requested()) return;
    FastestGameLine best = fastestGameLine(list, probe, stop);
    if (stop.stop_requested()) return;
    // Applied on the UI thread, where pages are opened: the check and the writes cannot be overtaken.
    view.postTask([page, &view, &nodes, best = std::move(best)]() mutable {
      if (!page.current()) {
        log::info("nodes", "node choice for a page no longer shown: dropped");
        return;
      }
      applyGameNodeChoice(std::move(best), view, nodes);
    });
  });
}

}  // namespace lanshu::nodes
