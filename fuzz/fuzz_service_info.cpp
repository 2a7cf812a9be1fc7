// The application information: version and download address are single lines, the
// announcement holds no zero byte, and a refused body gives a reason to show.
#include "fuzz_check.h"
#include "web/service_info.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lanshu;
  const auto info = web::ParseServiceInfo(std::string(fuzz::Bytes(data, size)));
  if (!info) {
    FUZZ_CHECK(!info.error().detail.empty(), "a refusal has a reason");
    return 0;
  }
  FUZZ_CHECK(info->version.find_first_of("\r\n") == std::string::npos, "the version is one line");
  FUZZ_CHECK(info->downloadAddress.find_first_of("\r\n") == std::string::npos, "the address is one line");
  FUZZ_CHECK(info->announcement.find('\0') == std::string::npos, "the announcement ends at a zero byte");
  return 0;
}
