/*
 * Parses the back end's application information record and fetches it. The record is a head of CR
 * LF terminated KEY=VALUE lines, then an empty line, then the announcement text. ParseServiceInfo
 * splits the body at the first CR LF CR LF, walks the head line by line collecting the version and
 * download values, and takes everything after the separator as the announcement. Failure code 1
 * means an empty body and code 2 a malformed record. FetchServiceInfo only joins the base and the
 * fixed path, fetches, and parses the result.
 */
#include "web/service_info.h"

#include <optional>

#include "text/gbk.h"

namespace lanshu::web {

Result<ServiceInfo> ParseServiceInfo(const std::string& body) {
  if (body.empty()) return Result<ServiceInfo>::failure(1, text::gbk("无法连接服务器"));
  const std::size_t blank = body.find("\r\n\r\n");
  if (blank == std::string::npos) return Result<ServiceInfo>::failure(2, text::gbk("应用信息格式错误"));
  std::optional<std::string> version, download;
  std::size_t start = 0;
  // The head keeps the CR LF of its last line, so every line ends in CR LF and the find below
  // never runs off the end; "version=a\r\ndownload=b\r\n\r\n" gives blank 21 and a 23-byte head. A
  // body that starts with the empty line has head "\r\n", whose empty line has no '=' and fails.
  const std::string head = body.substr(0, blank + 2);
  while (start < head.size()) {
    const std::size_t end = head.find("\r\n", start);
    const std::string line = head.substr(start, end - start);
    start = end + 2;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) return Result<ServiceInfo>::failure(2, text::gbk("应用信息格式错误"));
    const std::string key = line.substr(0, eq);
    // Values are single lines: a bare CR, LF or zero byte inside one is a malformed record.
    if (line.find_first_of(std::string_view("\r\n\0", 3), eq) != std::string::npos) {
      return Result<ServiceInfo>::failure(2, text::gbk("应用信息格式错误"));
    }
    // A repeated key keeps its last value.
    if (key == "version") version = line.substr(eq + 1);
    if (key == "download") download = line.substr(eq + 1);
  }
  // An empty value still counts as present.
  if (!version || !download) return Result<ServiceInfo>::failure(2, text::gbk("应用信息格式错误"));
  ServiceInfo info;
  info.version = *version;
  info.downloadAddress = *download;
  info.announcement = text::upToFirstZero(std::string_view(body).substr(blank + 4));
  return info;
}

Result<ServiceInfo> FetchServiceInfo(const Fetch& fetch, const std::string& backEndBase) {
  return ParseServiceInfo(fetch(backEndBase + kServiceInfoPath));
}

}  // namespace lanshu::web
