#pragma once
// The message pump of the Qt event loop: one round of QCoreApplication::processEvents on the
// application's thread.

#include "port/delay_pumping.h"

namespace lanshu::ui {

class QtMessagePump final : public port::MessagePump {
 public:
  bool isUiThread() const override;
  void pumpOnce() override;
};

}  // namespace lanshu::ui
