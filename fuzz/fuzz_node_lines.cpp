// The node lists: RC4 deciphering, both line cuts and both line kinds. RC4 twice is the identity
// and keeps the length; a parsed line's fields joined with "||" give the line back (less an
// empty last field, which the splitter does not count).
#include "fuzz_check.h"
#include "nodes/node_line.h"
#include "nodes/rc4.h"

namespace {

bool joinsBack(const std::string& joined, const std::string& line) { return joined == line || joined + "||" == line; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lanshu;
  const auto p = fuzz::Parts(data, size, 2);
  const std::string &key = p[0], &body = p[1];
  const std::string plain = nodes::Rc4(key, body);
  FUZZ_CHECK(plain.size() == body.size(), "RC4 keeps the length");
  FUZZ_CHECK(nodes::Rc4(key, plain) == body, "RC4 twice gives the bytes back");
  for (const std::string& text : {body, plain}) {
    for (const auto& lines : {nodes::cutLinesAtLf(text), nodes::cutLinesAtCrLf(text)}) {
      for (const std::string& line : lines) {
        if (const auto g = nodes::parseGameNodeLine(line)) {
          FUZZ_CHECK(joinsBack(g->name + "||" + g->address + "||" + g->userName + "||" + g->key, line),
                     "a game node line is its four fields");
        }
        if (const auto n = nodes::parseNetworkNodeLine(line)) {
          FUZZ_CHECK(
              joinsBack(n->name + "||" + n->address + "||" + n->userName + "||" + n->password + "||" + n->port, line),
              "a network node line is its five fields");
        }
        (void)nodes::parseNetworkNodeLineLenient(line);
      }
    }
  }
  return 0;
}
