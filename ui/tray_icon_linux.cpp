#include "ui/tray_icon.h"

#include <utility>

#include <wx/iconbndl.h>
#include <wx/menu.h>
#include <wx/taskbar.h>

#include "base/diagnostics.h"
#include "ui/program_menu_popup.h"

namespace {

wxString from_utf8(const std::string& text) {
    return wxString::FromUTF8(text.data(), text.size());
}

// The toolkit's icon: on GTK a status icon, which the desktop's tray embeds.
class ToolkitTrayIcon : public TrayIcon, private wxTaskBarIcon {
  public:
    ToolkitTrayIcon(wxIcon icon, TrayIconActions actions)
        : icon_(std::move(icon)), actions_(std::move(actions)) {
        Bind(wxEVT_TASKBAR_LEFT_DOWN, [this](wxTaskBarIconEvent&) { actions_.show_window(); });
        Bind(wxEVT_MENU, [this](wxCommandEvent& event) { menu_.run(event.GetId()); });
    }

    bool show(const std::string& tooltip) { return SetIcon(icon_, from_utf8(tooltip)); }

    void set_tooltip(const std::string& text) override { SetIcon(icon_, from_utf8(text)); }

    void show_notice(const std::string&, const std::string&) override {}

    ~ToolkitTrayIcon() override { RemoveIcon(); }

  private:
    // The toolkit shows the menu returned here on a right click, and deletes it afterwards; its
    // items come back as menu events to this object.
    wxMenu* CreatePopupMenu() override {
        menu_ = build_program_menu(actions_.menu_entries(), wxID_HIGHEST + 1);
        return menu_.menu.release();
    }

    const wxIcon icon_;
    const TrayIconActions actions_;
    ProgramMenuPopup menu_;
};

}  // namespace

std::unique_ptr<TrayIcon> create_tray_icon(const std::filesystem::path& icon_file,
                                           const std::string& tooltip, TrayIconActions actions) {
    // Without a tray the status icon would wait unseen for one to appear.
    if (!wxTaskBarIcon::IsAvailable()) {
        print_line("No tray icon: the desktop has no notification area");
        return nullptr;
    }
    const wxIconBundle icons(from_utf8(icon_file.string()), wxBITMAP_TYPE_ICO);
    const wxIcon icon = icons.GetIcon(wxSize(32, 32), wxIconBundle::FALLBACK_NEAREST_LARGER);
    if (!icon.IsOk()) {
        print_line("No tray icon: cannot load the icon " + icon_file.string());
        return nullptr;
    }
    auto tray = std::make_unique<ToolkitTrayIcon>(icon, std::move(actions));
    if (!tray->show(tooltip)) {
        print_line("No tray icon: the desktop did not take it");
        return nullptr;
    }
    print_line("The tray icon is in the notification area");
    return tray;
}
