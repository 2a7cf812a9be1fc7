#include "shell/ui/network_session_ui.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QLineEdit>
#include <QTimer>
#include <QTreeWidget>
#include <mutex>

#include "base/log.h"
#include "config/settings.h"
#include "proxy/program_path.h"
#include "shell/network_button.h"
#include "shell/ui/app_shell.h"
#include "shell/ui/program_proxy_window.h"
#include "text/gbk.h"
#include "widgets/on_click.h"

namespace lanshu::ui {
namespace {

constexpr const char* kProgramList = "超级列表框_程序列表";
constexpr const char* kAddProgram = "超级按钮_添加程序";
constexpr const char* kRemoveProgram = "超级按钮_删除程序";
constexpr const char* kRefreshTimer = "时钟_更新代理信息";
constexpr const char* kIntervalBox = "编辑框_自动IP间隔";

QString fromGbk(const std::string& gbk) { return QString::fromStdString(text::gbkToUtf8(gbk)); }

}  // namespace

// The program list over its QTreeWidget. showRows may come from the start worker (a stop that
// resets the rows runs on the UI thread, but the rules do not promise it): it is always queued.
class NetworkSessionUi::ListView final : public proxy::ProgramListView {
 public:
  ListView(QObject* context, QTreeWidget* tree) : m_context(context), m_tree(tree) {
    if (m_tree == nullptr) return;
    m_tree->setColumnCount(4);
    m_tree->setHeaderLabels(
        {QStringLiteral("程序名称"), QStringLiteral("代理状态"), QStringLiteral("代理IP"), QStringLiteral("路径")});
    const int widths[] = {130, 80, 120, 120};
    for (int i = 0; i < 4; ++i) m_tree->setColumnWidth(i, widths[i]);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
  }

  void showRows(const std::vector<proxy::ProgramRow>& rows) override {
    QMetaObject::invokeMethod(
        m_context, [tree = m_tree, rows] { fill(tree, rows); }, Qt::QueuedConnection);
  }

  int selectedRow() override {
    if (m_tree == nullptr) return -1;
    const auto* item = m_tree->currentItem();
    return item != nullptr && item->isSelected() ? m_tree->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item)) : -1;
  }

 private:
  static void fill(QTreeWidget* tree, const std::vector<proxy::ProgramRow>& rows) {
    if (tree == nullptr) return;
    const int selected = tree->currentItem() ? tree->indexOfTopLevelItem(tree->currentItem()) : -1;
    tree->clear();
    for (const auto& row : rows) {
      auto* item = new QTreeWidgetItem(
          tree, {fromGbk(row.name), fromGbk(row.status), fromGbk(row.proxyAddress), fromGbk(row.path)});
      if (!row.icon.empty()) item->setIcon(0, QIcon(QString::fromStdString(row.icon)));
    }
    if (selected >= 0 && selected < tree->topLevelItemCount()) tree->setCurrentItem(tree->topLevelItem(selected));
  }

  QObject* m_context;
  QTreeWidget* m_tree;
};

NetworkSessionFactory InProcessNetworkSession(session::ClientState& state, tunnel::NetworkTunnelServices services) {
  return [&state, services = std::move(services)](NetworkSessionNeeds needs) {
    session::NetworkSessionParts parts =
        session::ClientNetworkSessionParts(state, needs.strand, needs.random, services);
    parts.startProgramProxy = std::move(needs.startProgramProxy);
    parts.stopProgramProxy = std::move(needs.stopProgramProxy);
    return std::make_unique<session::NetworkSession>(std::move(parts));
  };
}

NetworkSessionUi::NetworkSessionUi(AppShell& shell, shell::StartupHooks& hooks, session::FrontEndState& state,
                                   NetworkSessionSetup setup)
    : m_shell(shell), m_host(shell.port()), m_presenter(shell.port()) {
  QtWindowPort& port = shell.port();
  m_view = std::make_unique<ListView>(this, qobject_cast<QTreeWidget*>(port.find(kProgramList)));

  proxy::ProgramProxyParts programParts;
  programParts.status = MakeProgramProxyWindow(port, state.acceleration);
  programParts.view = m_view.get();
  programParts.sender = setup.sender;
  programParts.nodes = &state.nodes;
  programParts.acceleration = &state.acceleration;
  programParts.settings = setup.settings;
  programParts.pathSeparator = '/';
  programParts.iconFor = std::move(setup.iconFor);
  programParts.probe = std::move(setup.probe);
  m_programs = std::make_unique<proxy::ProgramProxy>(std::move(programParts));

  m_session = setup.makeSession(
      {m_host, m_random, [this] { m_programs->StartProgramProxy(); }, [this] { m_programs->StopProgramProxy(); }});
  m_session->subscribe([this](const session::NetworkSessionView& view) { m_presenter.show(view); });

  OnClick(port, shell::kStartProxyButton, this, [this] { m_session->ToggleNetworkAcceleration(); });
  OnClick(port, kAddProgram, this, [this] { onAddProgram(); });
  OnClick(port, kRemoveProgram, this, [this] { m_programs->removeSelectedProgram(); });
  if (auto* box = qobject_cast<QLineEdit*>(port.find(kIntervalBox))) {
    m_session->setAutoChangeInterval(text::utf8ToGbk(box->text().toStdString()));
    connect(box, &QLineEdit::textChanged, this,
            [this](const QString& t) { m_session->setAutoChangeInterval(text::utf8ToGbk(t.toStdString())); });
  } else {
    log::error("network", "the window has no interval box");
  }
  if (auto* timer = qobject_cast<QTimer*>(port.find(kRefreshTimer))) {
    connect(timer, &QTimer::timeout, this, [this] { m_programs->onRefreshTick(); });
    timer->start();  // runs from start-up; it sends only while the program proxy runs
  } else {
    log::error("network", "the window has no proxy refresh timer");
  }
  hooks.loadProgramList = [this] { m_programs->LoadProgramList(); };
  // The tray's "停止加速": the game's first (chained before this), then the network page's.
  hooks.stopAccelerationFromTray = [this, before = hooks.stopAccelerationFromTray] {
    if (before && before()) return true;
    return m_session->stopFromTray();
  };
  hooks.stopWorkers = [this, before = hooks.stopWorkers] {
    if (before) before();
    m_session->stopWorkers();
  };
}

NetworkSessionUi::~NetworkSessionUi() {
  m_session.reset();  // joins its worker while the program list it may run still exists
}

void NetworkSessionUi::onAddProgram() {
  // Linux has no ".exe": any executable file is a program.
  const QString chosen = QFileDialog::getOpenFileName(m_shell.mainWindow(), QStringLiteral("选择路径"));
  if (chosen.isEmpty()) return;
  const std::string path = chosen.toStdString();
  if (const auto refusal = proxy::ProgramPathRefusal(path, QFileInfo(chosen).isExecutable())) {
    log::warning("network", "a program is not added: " + text::gbkToUtf8(*refusal));
    ShowMessageBox(*refusal, "", port::MessageButtons::Ok);
    return;
  }
  m_programs->addProgram(text::utf8ToGbk(path));
}

}  // namespace lanshu::ui
