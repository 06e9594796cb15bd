#pragma once

// Call first in main, before the window toolkit starts. On Linux without a session bus it keeps
// the toolkit and GLib from starting one of their own (a bus daemon and the accessibility bus,
// which would outlive the program), for this process and the programs it starts. Elsewhere it
// does nothing.
void prepare_desktop_session();
