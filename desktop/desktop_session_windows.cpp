#include "desktop/desktop_session.h"

// Windows has no session bus to keep off.
void prepare_desktop_session() {}
