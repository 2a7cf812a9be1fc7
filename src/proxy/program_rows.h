#pragma once
// The program list of "指定程序" as a model: its rows in the order they were added, the row the
// user chose, and the stored form in the settings file ("EXE"/"lujing": every path followed by
// "|", so two programs give "path1|path2|"). The same path may stand twice. A window shows the
// rows through an item model and reports the user's choice here; nothing is read back from it.
//
// A plain value without a lock: its owner (ProgramProxy) says which thread may touch it.

#include <functional>
#include <string>
#include <vector>

#include "config/settings.h"

namespace lanshu::proxy {

// The program list's four columns, in order.
enum class ProgramColumn { Name = 0, Status = 1, ProxyAddress = 2, Path = 3 };

struct ProgramRow {
  std::string name;    // the executable's file name (GBK)
  std::string status;  // "未代理"
  std::string proxyAddress;
  std::string path;  // the full path (GBK)
  std::string icon;  // a picture file for the row's icon; "" for none

  bool operator==(const ProgramRow&) const = default;
};

// The file name of a path: the text after the last separator, or the whole path without one.
std::string ProgramName(const std::string& path, char separator);

class ProgramRows {
 public:
  // `separator`: the platform's path separator. `iconFor`: a picture file for a program's icon
  // ("" for none); may be empty.
  explicit ProgramRows(char separator = '/', std::function<std::string(const std::string& path)> iconFor = {});

  const std::vector<ProgramRow>& rows() const { return m_rows; }
  int size() const { return static_cast<int>(m_rows.size()); }
  // The chosen row, -1 for none.
  int chosen() const { return m_chosen; }

  // Every row replaced by the stored list (split with SplitText: inner empty pieces are rows, a
  // trailing one is not); no row is chosen.
  void load(const std::string& stored);
  // The stored form of the rows, in order.
  std::string stored() const;
  // The same through the settings file; false when the write failed.
  void loadFrom(config::Settings& settings);
  bool saveTo(config::Settings& settings) const;

  // Appends a row for `path` ("未代理", no proxy address) and returns its index; an empty path adds
  // nothing (-1). The choice stays.
  int add(const std::string& path);
  // The user chose `row`; a row that does not exist (-1 included) means no choice.
  void choose(int row);
  // Removes the chosen row and returns its index, or -1 when none is chosen. No row is chosen after.
  int removeChosen();
  // Every row back to "未代理" with no proxy address.
  void resetStatus();

 private:
  ProgramRow makeRow(const std::string& path) const;

  char m_separator;
  std::function<std::string(const std::string& path)> m_iconFor;
  std::vector<ProgramRow> m_rows;
  int m_chosen = -1;
};

}  // namespace lanshu::proxy
