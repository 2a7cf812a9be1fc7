#pragma once
// Opening a web page in the user's browser (announcement buttons, the customer-service link).

#include <string>

namespace lanshu::platform {

// Hands `address` to the desktop's opener (`xdg-open` unless `opener` names another program) as
// its one argument, without a shell, and does not wait for it. Only http and https addresses
// (web::IsWebAddress) are handed on; anything else is refused and logged. False when refused or
// when the opener could not be started; the user is never told (the click just opens nothing).
bool OpenWebAddress(const std::string& address, const std::string& opener = "xdg-open");

}  // namespace lanshu::platform
