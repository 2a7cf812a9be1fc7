// A platform source in a room of platform/linux/ that reaches up into the session layer: the
// include rules must refuse it like any other platform file (test
// include_rules_refuse_session_in_platform_room). Never compiled.
#include "platform/routes.h"
#include "session/game_session.h"
