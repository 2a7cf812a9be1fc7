#pragma once
// The automatic choice of a game node when a game's page is opened (ChooseGameNode): every game
// node line of the list is probed (several at once, weighed in line order) and the fastest answering line
// becomes the current game node. Ties go to the later line ("<=" against a running minimum that
// starts at 999 ms), so a node answering in exactly 999 ms can still be chosen.

#include <optional>
#include <string_view>

#include "app/window_port.h"
#include "nodes/latency.h"
#include "nodes/node_line.h"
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
// order, so the choice is the one a probe of one line after another would make.
FastestGameLine fastestGameLine(std::string_view listText, const Prober& probe, int maxInFlight = kMaxProbesInFlight);

// Steps that come before the worker starts: the start button is disabled and the label reads
// "当前节点：测速中...".
void showGameNodeChoiceRunning(app::WindowPort& window);

// The choice over a list text already fetched: on success the label reads "当前节点：" + name,
// the current game node is replaced and the start button is enabled; without an answering line
// the label reads "没有可用的节点" and the button stays disabled. Returns the chosen node.
std::optional<GameNode> chooseGameNodeFromList(std::string_view listText, app::WindowPort& window, const Prober& probe);

// Fetches the foreign (regionFlag != 0) or domestic list and chooses from it. Blocks for the fetch
// and the probes (about 0.9 s per eight silent nodes): call it on a worker thread.
std::optional<GameNode> ChooseGameNode(bool foreign, app::WindowPort& window, const Prober& probe,
                                       const web::Fetch& fetch = web::HttpGet);

// What opening a game's page does: shows the running state, then runs ChooseGameNode on a new
// detached worker thread ("node-choice") and returns at once. A choice still running from an
// earlier opening is not stopped; whichever finishes last sets the label, button and node.
// `window` must outlive the thread (it is the main window's port).
void StartChooseGameNode(bool foreign, app::WindowPort& window, Prober probe);

}  // namespace lanshu::nodes
