#pragma once

#include "app/app_context.h"

// The context for player tests. ProcessServices reaps each started child on a thread of its
// own that uses the services after start() has returned, so the context must outlive every
// child a test starts: it lives as long as the test process.
inline AppContext& player_test_context() {
    static AppContext* const context = new AppContext;
    return *context;
}
