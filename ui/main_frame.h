#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <wx/bitmap.h>
#include <wx/frame.h>
#include <wx/region.h>

#include "control/chooser_list.h"
#include "settings/settings.h"
#include "ui/tray_icon.h"

class ControlActions;
class ProgramMenu;
class wxContextMenuEvent;
class wxTimer;
class wxOwnerDrawnComboBox;
class wxStaticBitmap;
class wxTextCtrl;

// The program's only window: a frameless frame cut to the outline of the skin picture, dragged
// by the picture, with the choosers, the message field and the two picture buttons at fixed
// points on it. Each control carries its name from kControlPlaces as its window name. Every event
// of a control is forwarded to `actions`; what the window keeps is what it shows (the skin and
// its shape, the light's pictures, the controls and the list each station chooser shows) and
// the offset of a drag under way. The light follows the actions' status report.
class MainFrame : public wxFrame {
  public:
    // Builds and shows the window from the skin in `program_dir` named by config "hanging_guy",
    // with stay-on-top when config "ontop" is "1", the station choosers filled from `lists` and
    // the voice chooser from `voices`. `lists`, `voices` and `actions` must outlive the window.
    // Throws std::runtime_error when a skin, button or light picture or the icon file cannot be
    // loaded. `menu`, when given, is the program menu (right click on the body, the Menu key,
    // Shift+F10) and its sleep timer, and must outlive the window too.
    MainFrame(const Settings& config, const std::filesystem::path& program_dir,
              const StationLists& lists, const std::vector<std::string>& voices,
              ControlActions& actions, ProgramMenu* menu = nullptr);

    // Sets the window's shape to the skin's non-transparent pixels; returns (and records)
    // whether the window system took it.
    bool SetWindowShape();
    // Whether the last SetWindowShape() succeeded.
    bool has_shape() const { return has_shape_; }
    // The region of the skin the window is cut to.
    const wxRegion& shape() const { return skin_shape_; }
    // The icon in the desktop's notification area; nullptr when the desktop has none. With
    // config "tray" = "1" minimising hides the window there, and a click on the icon shows it.
    TrayIcon* tray_icon() const { return tray_.get(); }
    ~MainFrame() override;

  private:
    void OnPaint(wxPaintEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnMouseMove(wxMouseEvent& event);
    void OnStation(wxCommandEvent& event);
    void OnVolume(wxCommandEvent& event);
    void OnMode(wxCommandEvent& event);
    void OnSpeak(wxCommandEvent& event);
    void OnMinimize(wxCommandEvent& event);
    void OnClose(wxCommandEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);
    void OnIconize(wxIconizeEvent& event);
    // Shows the window again from the tray, or raises it over the others.
    void ShowFromTray();
    std::vector<MenuEntry> MenuEntries();

    // Shows the status report's current view on the light and in the title.
    void ShowStatus();
    // Looks at the sleep timer every second while it runs, and shows its line on the light.
    void FollowSleepTimer();
    void CreateStatusLight(const std::filesystem::path& program_dir);
    // Puts the controls in their visual order for Tab and gives each a name people read.
    void ArrangeKeyboardUse();
    void CreateControls(const Settings& config, const std::filesystem::path& program_dir,
                        const StationLists& lists, const std::vector<std::string>& voices);

    ControlActions& actions_;
    ProgramMenu* menu_ = nullptr;
    // Looks at the sleep timer while it runs.
    wxTimer* sleep_check_ = nullptr;
    // Each station chooser with the list it shows, to find the choice an entry stands for.
    std::array<std::pair<wxWindow*, const ChooserList*>, 4> station_choosers_{};
    wxBitmap skin_;
    wxRegion skin_shape_;
    bool has_shape_ = false;
    // Where the mouse took hold of the window, from its top left corner, while it is dragged.
    wxPoint drag_offset_;
    wxOwnerDrawnComboBox* voice_chooser_ = nullptr;
    wxTextCtrl* message_field_ = nullptr;
    wxStaticBitmap* status_light_ = nullptr;
    // The light's pictures by StatusLight: idle, busy, done, failed.
    std::array<wxBitmap, 4> light_pictures_;
    std::unique_ptr<TrayIcon> tray_;
    // Minimising hides the window to the tray (config "tray" = "1" and a tray icon shown).
    bool hide_to_tray_ = false;
};
