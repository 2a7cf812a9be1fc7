#pragma once
// Plugs the network acceleration and the program proxy into the window: 超级按钮_启动代理, the
// interval box 编辑框_自动IP间隔, the program list 超级列表框_程序列表 with 超级按钮_添加程序 and
// 超级按钮_删除程序, the timer 时钟_更新代理信息, start-up step 13 (LoadProgramList) and the tray's
// "停止加速" after the game's.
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
#include "shell/network_page.h"
#include "shell/startup.h"
#include "shell/ui/qt_session_host.h"
#include "tunnel/network_tunnel_services.h"

class QTreeWidget;

namespace lanshu::ui {

class AppShell;

struct NetworkSessionSetup {
  tunnel::NetworkTunnelServices services;
  proxy::ProxyCommandSender* sender = nullptr;                  // the proxy tool's channel
  std::function<std::string(const std::string& path)> iconFor;  // a picture file for a program, "" for none
  config::Settings* settings = nullptr;                         // the settings file: the program list (required)
};

class NetworkSessionUi : public QObject {
  Q_OBJECT
 public:
  NetworkSessionUi(AppShell& shell, shell::StartupHooks& hooks, session::ClientState& state, NetworkSessionSetup setup);
  ~NetworkSessionUi() override;

  session::NetworkSession& session() { return *m_session; }
  proxy::ProgramProxy& programProxy() { return *m_programs; }

 private:
  class ListView;

  void onAddProgram();

  AppShell& m_shell;
  QtSessionHost m_host;
  shell::NetworkPagePresenter m_presenter;
  DefaultRandom m_random;
  std::unique_ptr<ListView> m_view;
  std::unique_ptr<proxy::ProgramProxy> m_programs;
  std::unique_ptr<session::NetworkSession> m_session;
};

}  // namespace lanshu::ui
