#pragma once
// The automatic choice of a game node when a game's page is opened (ChooseGameNode): every game
// node line of the list is probed (several at once, weighed in line order) and the fastest answering line
// becomes the current game node. Ties go to the later line ("<=" against a running minimum that
// starts at 999 ms), so a node answering in exactly 999 ms can still be chosen.

#include <optional>
#include <stop_token>
#include <string_view>

#include "base/generation.h"
#include "base/workers.h"
#include "nodes/current_nodes.h"
#include "nodes/latency.h"
#include "nodes/node_line.h"
#include "nodes/node_list.h"
#include "nodes/node_views.h"
#include "nodes/probe_many.h"
#include "web/http_get.h"

namespace lanshu::nodes {

struct FastestGameLine {
  int line = -1;      // index among the LF-cut lines, -1 when no line answered
  int latencyMs = 0;  // its probe result
  GameNode node;      // its four fields
};

// Cuts the list at each LF, probes the second field of every four-field line and keeps the
// fastest one. Up to `maxInFlight` probes run at once (ProbeMany); the results are weighed in line
// order, so the choice is the one a probe of one line after another would make. A stop request
// starts no further probe and ends the weighing (the lines weighed so far count).
FastestGameLine fastestGameLine(std::string_view listText, const Prober& probe, std::stop_token stop = {},
                                int maxInFlight = kMaxProbesInFlight);

// Steps that come before the worker starts: the start button is disabled and the node line reads
// "当前节点：测速中...".
void showGameNodeChoiceRunning(MainNodeView& view);

// Shows a finished choice: on success the node line reads "当前节点：" + name, the current game
// node is replaced and the start button is enabled; without an answering line the node line reads
// "没有可用的节点" and the button stays disabled. Returns the chosen node.
std::optional<GameNode> applyGameNodeChoice(FastestGameLine best, MainNodeView& view, CurrentNodes& nodes);

// fastestGameLine, then applyGameNodeChoice, on the calling thread.
std::optional<GameNode> chooseGameNodeFromList(std::string_view listText, MainNodeView& view, CurrentNodes& nodes,
                                               const Prober& probe);

// Fetches the foreign (regionFlag != 0) or domestic list and chooses from it. Blocks for the fetch
// and the probes (about 0.9 s with silent nodes, all probed at once): call it on a worker thread.
std::optional<GameNode> ChooseGameNode(const NodeListSource& source, bool foreign, MainNodeView& view,
                                       CurrentNodes& nodes, const Prober& probe, const web::Fetch& fetch);

// What the automatic choice of an opened page works with. The program keeps one; the view, the
// nodes and the workers outlive every worker it starts (the workers are joined first).
struct GameNodeChoice {
  MainNodeView& view;  // the main window's
  CurrentNodes& nodes;
  base::Workers& workers;
  NodeListSource source;
  Prober probe;
  web::Fetch fetch;  // the lists' download (HttpFetch over the program's transport)
};

// What opening a game's page does: shows the running state, then runs the fetch and the probes on
// a worker ("node-choice") and returns at once. The result goes back to the UI thread
// (MainNodeView::postTask) and is shown, and becomes the current game node, only while `page` is
// still the page shown: a choice for a page that has been left or replaced since is dropped.
// Stopping the workers ends a running choice before its next probe.
void StartChooseGameNode(bool foreign, base::Generation::Ticket page, const GameNodeChoice& choice);

}  // namespace lanshu::nodes
