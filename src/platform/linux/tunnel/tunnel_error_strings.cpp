#include <map>

#include "platform/linux/tunnel/tunnel_error_strings.h"
#include "text/gbk.h"

namespace lanshu::platform {

// The messages of the codes this facility reports, in the words users know from the remote-access
// service. Each fits the 100-byte buffer of the dialler.
std::optional<std::string> TunnelErrorString(int code) {
  static const std::map<int, const char*> messages = {
      {602, "指定的端口已经打开。"},
      {623, "找不到该连接的电话簿项目。"},
      {628, "在连接完成前，连接被远程计算机终止。"},
      {629, "连接被远程计算机关闭。"},
      {631, "端口已被断开。"},
      {633, "连接所需的程序或设备不可用。"},
      {635, "发生未知错误。"},
      {646, "不允许该帐户在当天的这个时间登录。"},
      {647, "帐户被禁用。"},
      {648, "该帐户的密码已过期。"},
      {649, "该帐户没有拨入的权限。"},
      {651, "连接设备报告了一个错误。"},
      {666, "系统没有 PPP 支持，连接设备无法工作。"},
      {691, "由于用户名或密码无效而拒绝访问。"},
      {718, "等待远程计算机的有效响应时连接超时。"},
      {734, "PPP 链路控制协议被终止。"},
      {742, "远程计算机不支持所需的数据加密类型。"},
      {756, "此连接正在拨号。"},
      {789, "L2TP 连接尝试失败，安全层与远程计算机协商时出错。"},
      {800, "无法建立 VPN 连接：VPN 服务器无法访问。"},
      {806, "已连接到 VPN 服务器，但无法完成 VPN 连接。"},
      {807, "计算机与 VPN 服务器之间的网络连接中断。"},
      {809, "无法建立与 VPN 服务器的网络连接，远程服务器未响应。"},
      {868, "远程访问服务器的名称无法使用。"},
      {13801, "IKE 身份验证凭据不可接受。"},
  };
  const auto it = messages.find(code);
  if (it == messages.end()) return std::nullopt;
  return text::gbk(it->second);
}

}  // namespace lanshu::platform
