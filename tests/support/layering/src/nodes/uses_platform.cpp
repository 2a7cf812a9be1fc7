// A logic source that reaches into the platform layer: the include rules must refuse it
// (test include_rules_refuse_platform_in_logic). Never compiled.
#include "nodes/latency.h"
#include "platform/icmp_probe.h"
