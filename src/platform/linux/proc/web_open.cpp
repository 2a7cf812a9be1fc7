#include "platform/web_open.h"

#include "base/log.h"
#include "platform/process.h"
#include "web/web_address.h"

namespace lanshu::platform {

bool OpenWebAddress(const std::string& address, const std::string& opener) {
  if (!web::IsWebAddress(address)) {
    // The text may be anything the back end sent; log a bounded, printable form of it.
    std::string shown;
    for (const char c : address.substr(0, 120)) {
      shown += (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) ? '?' : c;
    }
    log::warning("open", "refused to open \"" + shown + "\": only http and https addresses are opened");
    return false;
  }
  // IsWebAddress: the address starts with http(s)://, so the opener never reads it as an option.
  const Result<int> pid = SpawnDetached({opener, address}, true);
  if (!pid) {
    log::error("open", pid.error().detail);
    return false;
  }
  log::info("open", "opening " + address);
  ReapInBackground(pid.value());
  return true;
}

}  // namespace lanshu::platform
