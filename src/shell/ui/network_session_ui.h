#pragma once
// Plugs the network acceleration and the program proxy into the window: 超级按钮_启动代理, the
// interval box 编辑框_自动IP间隔, the program list 超级列表框_程序列表 with 超级按钮_添加程序 and
// 超级按钮_删除程序, the timer 时钟_更新代理信息, start-up step 13 (LoadProgramList) and the tray's
// "停止加速" after the game's.
//
// The session comes from the composition root's factory (the service's in the program, one in this
// process in the window's tests); the program proxy ("指定程序") is the window's own either way:
// the session starts and stops it through the hooks it is made with.
//
// Thread: the UI thread, the session's strand. Create after the shell and the game session's
// wiring (the tray chain asks the game first); destroy before the client state. The exit clean-up
// (hooks.stopWorkers) stops the session's worker, and the destructor joins it before the program
// list goes.

#include <QObject>
#include <functional>
#include <memory>

#include "base/random.h"
#include "config/settings.h"
#include "proxy/program_proxy.h"
#include "proxy/proxy_channel.h"
#include "session/client_state.h"
#include "session/network_session.h"
#include "session/session_controls.h"
#include "session/session_host.h"
#include "shell/network_page.h"
#include "shell/startup.h"
#include "shell/ui/qt_session_host.h"
#include "tunnel/network_tunnel_services.h"

class QTreeView;

namespace lanshu::ui {

class AppShell;
class ProgramRowsModel;

// What the window gives the session it drives.
struct NetworkSessionNeeds {
  session::SessionHost& strand;  // the UI thread and its clock
  Random& random;                // the automatic node change's pick, where the session makes it
  // The program proxy's start (on the session's worker) and stop, for "指定程序".
  std::function<void()> startProgramProxy;
  std::function<void()> stopProgramProxy;
};
using NetworkSessionFactory = std::function<std::unique_ptr<session::NetworkSessionControl>(NetworkSessionNeeds needs)>;

struct NetworkSessionSetup {
  NetworkSessionFactory makeSession;                            // required
  std::function<int(const std::string& address)> probe;         // the program proxy's latency figure
  proxy::ProxyCommandSender* sender = nullptr;                  // the proxy tool's channel
  std::function<std::string(const std::string& path)> iconFor;  // a picture file for a program, "" for none
  config::Settings* settings = nullptr;                         // the settings file: the program list (required)
};

class NetworkSessionUi : public QObject {
  Q_OBJECT
 public:
  NetworkSessionUi(AppShell& shell, shell::StartupHooks& hooks, session::FrontEndState& state,
                   NetworkSessionSetup setup);
  ~NetworkSessionUi() override;

  session::NetworkSessionControl& session() { return *m_session; }
  proxy::ProgramProxy& programProxy() { return *m_programs; }

 private:
  class ListView;

  void showProgramList(QTreeView* list);
  void onAddProgram();

  AppShell& m_shell;
  QtSessionHost m_host;
  shell::NetworkPagePresenter m_presenter;
  DefaultRandom m_random;
  std::unique_ptr<ListView> m_view;
  std::unique_ptr<proxy::ProgramProxy> m_programs;
  ProgramRowsModel* m_rowsModel = nullptr;  // a child of this object
  std::unique_ptr<session::NetworkSessionControl> m_session;
};

// A network session in this process over the state's own dialler: for a program that holds the
// tunnel itself (the window's tests).
NetworkSessionFactory InProcessNetworkSession(session::ClientState& state, tunnel::NetworkTunnelServices services);

}  // namespace lanshu::ui
