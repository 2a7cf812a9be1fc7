#pragma once
// The open-file dialogue 通用对话框1 as the game path uses it: title "选择路径", the filter
// "执行文件（*.exe）" and, because games on Linux are seldom named *.exe, a second filter that lists
// every executable file; that one is selected at first.
//
// Thread: the UI thread.

#include <QFileDialog>
#include <memory>
#include <optional>
#include <string>

namespace lanshu::ui {

QString exeFilter();         // "执行文件（*.exe） (*.exe)"
QString executablesFilter(); // "可执行程序 (*)", shows executable files only

std::unique_ptr<QFileDialog> makeGamePathDialog(QWidget* parent);

// Shows the dialogue modally; the chosen file's full path (UTF-8), or nullopt when cancelled.
std::optional<std::string> chooseGamePath(QWidget* parent);

}  // namespace lanshu::ui
