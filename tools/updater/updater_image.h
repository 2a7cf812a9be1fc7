#pragma once
// The updater program that the client carries: the bytes of the built lanshu-updater, written out
// unchanged at the hand-off.

#include <string_view>

namespace lanshu {

std::string_view UpdaterImage();

}  // namespace lanshu
