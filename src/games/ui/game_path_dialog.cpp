/*
 * Builds the Qt file dialogue that picks a game's program, and runs it modally to get a path. The
 * two name filters are backed by a directory filter. That filter is applied again each time the
 * user switches between them, so the listing always matches the selected name filter.
 */
#include "games/ui/game_path_dialog.h"

namespace lanshu::ui {
namespace {

// Folders stay listed under either filter so the user can still move between them; only the
// executables filter adds the permission test on files.
void applyFilter(QFileDialog& dialog, const QString& filter) {
  QDir::Filters listed = QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot;
  if (filter == executablesFilter()) listed |= QDir::Executable;
  dialog.setFilter(listed);
}

}  // namespace

QString exeFilter() { return QStringLiteral("执行文件（*.exe） (*.exe)"); }
QString executablesFilter() { return QStringLiteral("可执行程序 (*)"); }

std::unique_ptr<QFileDialog> makeGamePathDialog(QWidget* parent) {
  auto dialog = std::make_unique<QFileDialog>(parent, QStringLiteral("选择路径"));
  dialog->setObjectName(QStringLiteral("通用对话框1"));
  // Qt's own dialogue, so that the executables filter behaves the same on every desktop.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setNameFilters({exeFilter(), executablesFilter()});
  dialog->selectNameFilter(executablesFilter());
  applyFilter(*dialog, executablesFilter());
  QFileDialog* raw = dialog.get();
  QObject::connect(raw, &QFileDialog::filterSelected, raw, [raw](const QString& f) { applyFilter(*raw, f); });
  return dialog;
}

std::optional<std::string> chooseGamePath(QWidget* parent) {
  auto dialog = makeGamePathDialog(parent);
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
  return dialog->selectedFiles().first().toUtf8().toStdString();
}

}  // namespace lanshu::ui
