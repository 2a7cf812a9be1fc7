#pragma once
// Connects a click on a button of a window to what it runs. The ui layer wires every button this
// way when it puts a window together; the button is found by its object name among the port's
// controls, and the handler runs from the button's own clicked signal for as long as `context`
// lives.
//
// Thread: the UI thread.

#include <functional>
#include <string>

class QObject;

namespace lanshu::ui {

class QtWindowPort;

// False (and an error in the log) when the port has no button of that name: a wiring fault that
// would leave the button doing nothing.
bool OnClick(QtWindowPort& port, const std::string& control, QObject* context, std::function<void()> handler);

}  // namespace lanshu::ui
