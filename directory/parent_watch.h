#pragma once

#include "base/process.h"

// Ends this process (exit status 0) soon after process `parent` has ended, from a detached
// thread: within half a second, also while the ended parent is a zombie its own parent has not
// reaped. A service started by the remote for itself thus never outlives it, even when the
// remote is killed or crashes.
void end_with_parent(ProcessId parent);
