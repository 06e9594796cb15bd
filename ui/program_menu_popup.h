#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <wx/gdicmn.h>

#include "control/program_menu.h"

class wxMenu;
class wxWindow;

// The program menu as a toolkit menu, and what each of its item ids runs.
struct ProgramMenuPopup {
    std::unique_ptr<wxMenu> menu;
    std::map<int, std::function<void()>> actions;

    // Runs what the item `chosen` stands for; nothing for any other id.
    void run(int chosen) const;
};
// Builds `entries` into a menu whose item ids start at `first_id`.
ProgramMenuPopup build_program_menu(const std::vector<MenuEntry>& entries, int first_id);

// Shows `entries` as a pop-up menu over `window` at `position` (client coordinates) and runs the
// item chosen, after the menu has closed; returns when it has. The toolkit's own menu: it is
// worked with the arrow keys, Return and Escape, and tells its items to screen readers.
void show_program_menu(wxWindow& window, const std::vector<MenuEntry>& entries,
                       const wxPoint& position);
