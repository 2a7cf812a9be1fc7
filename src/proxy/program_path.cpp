/*
 * Refuses a picked program whose UTF-8 path does not survive a round trip through GBK, or that is
 * not executable.
 */
#include "proxy/program_path.h"

#include "text/gbk.h"

namespace lanshu::proxy {

std::optional<std::string> ProgramPathRefusal(const std::string& utf8Path, bool executable) {
  if (text::gbkToUtf8(text::utf8ToGbk(utf8Path)) != utf8Path) {
    return text::gbk("无法添加该程序：路径中有无法保存的字符，请把程序放到只含中英文字符的路径下。");
  }
  if (!executable) return text::gbk("无法添加该程序：所选文件不是可执行程序。");
  return std::nullopt;
}

}  // namespace lanshu::proxy
