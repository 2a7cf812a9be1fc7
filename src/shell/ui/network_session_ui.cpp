#include "shell/ui/network_session_ui.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTimer>
#include <QTreeView>

#include "base/log.h"
#include "config/settings.h"
#include "proxy/program_path.h"
#include "shell/network_button.h"
#include "shell/ui/app_shell.h"
#include "shell/ui/program_proxy_window.h"
#include "shell/ui/program_rows_model.h"
#include "text/gbk.h"
#include "widgets/on_click.h"

namespace lanshu::ui {
namespace {

constexpr const char* kProgramList = "超级列表框_程序列表";
constexpr const char* kAddProgram = "超级按钮_添加程序";
constexpr const char* kRemoveProgram = "超级按钮_删除程序";
constexpr const char* kRefreshTimer = "时钟_更新代理信息";
constexpr const char* kIntervalBox = "编辑框_自动IP间隔";

}  // namespace

// The program list's calls reach the table model once it exists (it shows the rows of the program
// proxy made after this view). While a change of the rules is shown, the view's own moves of its
// selection (Qt selects a neighbour of a removed row) are no choice of the user's: afterwards the
// selection shows the rules' chosen row again.
class NetworkSessionUi::ListView final : public proxy::ProgramListView {
 public:
  ProgramRowsModel* model = nullptr;
  QTreeView* list = nullptr;  // null when the window has no program list
  const proxy::ProgramRows* rows = nullptr;
  bool applying = false;

  void rowsReset() override {
    apply([this] { model->rowsReset(); });
  }
  void rowAppended(int row) override {
    apply([this, row] { model->rowAppended(row); });
  }
  void rowRemoved(int row) override {
    apply([this, row] { model->rowRemoved(row); });
  }
  void rowsChanged() override {
    apply([this] { model->rowsChanged(); });
  }

 private:
  template <typename F>
  void apply(F change) {
    if (model == nullptr) return;
    applying = true;
    change();
    showChosen();
    applying = false;
  }
  void showChosen() {
    if (list == nullptr || list->selectionModel() == nullptr) return;
    const int chosen = rows->chosen();
    if (chosen < 0) {
      list->selectionModel()->clearSelection();
    } else {
      list->selectionModel()->select(model->index(chosen, 0),
                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
  }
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
  m_view = std::make_unique<ListView>();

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
  showProgramList(qobject_cast<QTreeView*>(port.find(kProgramList)));

  m_session = setup.makeSession(
      {m_host, m_random, [this] { m_programs->StartProgramProxy(); }, [this] { m_programs->StopProgramProxy(); }});
  m_session->subscribe([this](const session::NetworkSessionView& view) { m_presenter.show(view); });

  OnClick(port, shell::kStartProxyButton, this, [this] { m_session->ToggleNetworkAcceleration(); });
  OnClick(port, kAddProgram, this, [this] { onAddProgram(); });
  OnClick(port, kRemoveProgram, this, [this] { m_programs->removeChosenProgram(); });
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

void NetworkSessionUi::showProgramList(QTreeView* list) {
  m_rowsModel = new ProgramRowsModel(m_programs->programRows(), this);
  m_view->model = m_rowsModel;
  m_view->rows = &m_programs->programRows();
  m_view->list = list;
  if (list == nullptr) {
    log::error("network", "the window has no program list");
    return;
  }
  list->setModel(m_rowsModel);
  list->setRootIsDecorated(false);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  for (int i = 0; i < ProgramRowsModel::kColumnCount; ++i) list->setColumnWidth(i, ProgramRowsModel::kColumnWidths[i]);
  // The row the user selects is the chosen one.
  connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, list] {
    if (m_view->applying) return;
    const QModelIndexList selected = list->selectionModel()->selectedRows();
    m_programs->chooseProgram(selected.isEmpty() ? -1 : selected.first().row());
  });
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
