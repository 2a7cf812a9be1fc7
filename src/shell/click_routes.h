#pragma once
// Which routine a click on a control runs. The Qt layer reports every click of a button by the
// control's object name; each area registers the routine of the controls it owns in the program's
// wiring (for example "超级按钮_添加游戏" to the add-game window). A click without a routine does
// nothing.
//
// Thread: the UI thread (registration during start-up, dispatch in click handlers).

#include <functional>
#include <string>

namespace lanshu::shell {

void SetClickHandler(const std::string& control, std::function<void()> handler);
// Runs the routine of `control`; false when it has none.
bool DispatchClick(const std::string& control);

}  // namespace lanshu::shell
