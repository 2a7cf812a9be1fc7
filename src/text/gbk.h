#pragma once
// Texts of the system are GBK (code page 936) byte strings from the network to the settings
// file; UTF-8 appears only at the Qt boundary, on the terminal and in source literals.

#include <string>
#include <string_view>

namespace lanshu::text {

// GBK bytes -> UTF-8. A byte sequence that is not GBK becomes U+FFFD; never fails.
std::string gbkToUtf8(std::string_view gbk);

// UTF-8 -> GBK bytes. A character that GBK cannot hold becomes '?'; invalid UTF-8 bytes too.
std::string utf8ToGbk(std::string_view utf8);

// The GBK bytes of a UTF-8 source literal: gbk("当前节点：") is what the system shows.
inline std::string gbk(std::string_view utf8Literal) { return utf8ToGbk(utf8Literal); }

// The text up to (not including) the first zero byte: how bodies become texts.
inline std::string upToFirstZero(std::string_view bytes) {
  return std::string(bytes.substr(0, bytes.find('\0')));
}

}  // namespace lanshu::text
