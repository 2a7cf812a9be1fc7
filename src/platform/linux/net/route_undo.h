#pragma once
// Removing one route exactly as it was added: the undo of a journal's route record.

#include "platform/journal.h"

namespace lanshu::platform {

enum class RouteUndoOutcome { Removed, Gone, Failed };

// Deletes the route of that destination, prefix, gateway, interface, metric and table (protocol
// static, as ours are added) from the kernel of the calling thread's network namespace. A route
// that is not there (its interface went, say) is Gone. Failures are logged.
RouteUndoOutcome DeleteJournalRoute(const JournalRoute& route);
// Adds `route` back (a route the service had removed): Removed when added (the undo is done), Gone
// when it is there already or its interface is.
RouteUndoOutcome AddJournalRoute(const JournalRoute& route);

// The kernel's name of an interface index; empty when there is none.
std::string InterfaceNameOf(std::uint32_t interfaceIndex);

}  // namespace lanshu::platform
