/*
 * Builds a tree of MenuEntry values into a wxMenu and runs the function of the item the user
 * picks. Plain and radio items each get the next id, counted up from a starting id, and their run
 * function is stored against that id in the popup's action map; separators and submenus take no
 * id. show_program_menu builds the menu, waits on the modal pop-up, and passes the returned id to
 * ProgramMenuPopup::run.
 */
#include "ui/program_menu_popup.h"

#include <functional>
#include <map>
#include <memory>

#include <wx/menu.h>
#include <wx/window.h>

namespace {

// A label as the toolkit shows it: "&" marks a mnemonic there, so a station's own "&" doubles.
wxString menu_label(const std::string& text) {
    wxString label = wxString::FromUTF8(text.data(), text.size());
    label.Replace("&", "&&");
    return label;
}

// next_id is shared by reference through the recursion, so ids stay unique across all submenus and
// follow depth-first order: with [item A, submenu {item B}, item C] and first_id 100, A gets 100,
// B 101 and C 102.
void fill_menu(wxMenu& menu, const std::vector<MenuEntry>& entries,
               std::map<int, std::function<void()>>& actions, int& next_id) {
    for (const MenuEntry& entry : entries) {
        switch (entry.kind) {
            case MenuEntry::Kind::separator:
                menu.AppendSeparator();
                break;
            case MenuEntry::Kind::submenu: {
                // The submenu is filled before it is appended; release() passes ownership to the
                // parent menu only at the append.
                auto submenu = std::make_unique<wxMenu>();
                fill_menu(*submenu, entry.entries, actions, next_id);
                menu.AppendSubMenu(submenu.release(), menu_label(entry.label))
                    ->Enable(entry.enabled);
                break;
            }
            case MenuEntry::Kind::item: {
                const int id = next_id++;
                wxMenuItem* item = menu.Append(id, menu_label(entry.label), wxEmptyString,
                                               entry.radio ? wxITEM_RADIO : wxITEM_NORMAL);
                // A radio item cannot be unchecked, only another one checked.
                if (entry.radio && entry.checked) {
                    item->Check(true);
                }
                item->Enable(entry.enabled);
                // An item with no run function still takes an id, but it has no entry in the map,
                // so choosing it runs nothing.
                if (entry.run) {
                    actions[id] = entry.run;
                }
                break;
            }
        }
    }
}

}  // namespace

void ProgramMenuPopup::run(int chosen) const {
    if (const auto found = actions.find(chosen); found != actions.end()) {
        found->second();
    }
}

ProgramMenuPopup build_program_menu(const std::vector<MenuEntry>& entries, int first_id) {
    ProgramMenuPopup popup{std::make_unique<wxMenu>(), {}};
    int next_id = first_id;
    fill_menu(*popup.menu, entries, popup.actions, next_id);
    return popup;
}

void show_program_menu(wxWindow& window, const std::vector<MenuEntry>& entries,
                       const wxPoint& position) {
    // Ids start above wxID_HIGHEST so that they cannot match the toolkit's standard command ids.
    const ProgramMenuPopup popup = build_program_menu(entries, wxID_HIGHEST + 1);
    // GetPopupMenuSelectionFromUser blocks until the menu closes and returns wxID_NONE when
    // nothing was chosen; no action is stored under that id, so run does nothing.
    popup.run(window.GetPopupMenuSelectionFromUser(*popup.menu, position));
}
