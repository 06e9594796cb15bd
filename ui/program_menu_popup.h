#pragma once

#include <vector>

#include <wx/gdicmn.h>

#include "control/program_menu.h"

class wxWindow;

// Shows `entries` as a pop-up menu over `window` at `position` (client coordinates) and runs the
// item chosen, after the menu has closed; returns when it has. The toolkit's own menu: it is
// worked with the arrow keys, Return and Escape, and tells its items to screen readers.
void show_program_menu(wxWindow& window, const std::vector<MenuEntry>& entries,
                       const wxPoint& position);
