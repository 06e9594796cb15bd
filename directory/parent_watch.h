#pragma once

#include "base/process.h"

// Ends this process (exit status 0) soon after process `parent` has gone, from a detached
// thread that looks once every half second. A service started by the remote for itself thus
// never outlives it, even when the remote is killed or crashes.
void end_with_parent(ProcessId parent);
