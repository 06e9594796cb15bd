#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <wx/bitmap.h>
#include <wx/frame.h>
#include <wx/region.h>

#include "control/chooser_list.h"
#include "control/chooser_selection.h"
#include "settings/settings.h"
#include "ui/tray_icon.h"

class ControlActions;
struct StationEditing;
class ProgramMenu;
struct SettingsEditing;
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
// the offset of a drag under way. The light follows the actions' status report, and so do the
// station choosers: whatever a target starts (from a chooser, the program menu, the media keys
// or the sleep timer) shows there, one chooser showing it and the others their blank entry.
class MainFrame : public wxFrame {
  public:
    // Builds the window (shown by Show()) from the skin in `program_dir` named by config
    // "hanging_guy", with stay-on-top when config "ontop" is "1", the station choosers filled from
    // `lists` and the voice chooser from `voices`. `lists`, `voices` and `actions` must outlive the
    // window. Throws std::runtime_error when a skin, button or light picture or the icon file
    // cannot be loaded. `menu`, when given, is the program menu (right click on the body, the Menu
    // key, Shift+F10) and its sleep timer, and must outlive the window too. `settings`, when given,
    // adds "Settings..." to the menu; once the window is up its start-up findings are shown in
    // one box, and on a first start the settings dialog opens by itself.
    MainFrame(const Settings& config, const std::filesystem::path& program_dir,
              const StationLists& lists, const std::vector<std::string>& voices,
              ControlActions& actions, ProgramMenu* menu = nullptr,
              SettingsEditing* settings = nullptr);

    // Sets the window's shape to the skin's non-transparent pixels; returns (and records)
    // whether the window system took it.
    bool SetWindowShape();
    // Shows the window in front of the others with the message field focused, as when a second
    // start of the program asks for it.
    void BringToFront();
    // Lets the program menu edit the station directory through `editing`, which must outlive
    // the window; without it the menu has no station items.
    void SetStationEditing(StationEditing* editing);
    // Calls `replace`, which changes the station choosers' lists in place, and shows the new
    // lists; each chooser keeps showing the entry it showed where that is still listed.
    void ReplaceStationLists(const std::function<void()>& replace);
    // Downloads the directory again after a change to it, then shows its stations.
    void ReloadStations();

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
    // Once the window is up: the start-up findings, then the first start's settings.
    void AfterShown();
    // Shows the settings dialog; after a save the mode and voice choosers show what it set.
    void OpenSettings(bool first_start);
    void OnIconize(wxIconizeEvent& event);
    // Shows the window again from the tray, or raises it over the others.
    void ShowFromTray();
    std::vector<MenuEntry> MenuEntries();

    // Moves the window to where it stood at the last close, pulled onto a screen when it would
    // be off every one now.
    void PlaceWhereKept(const Settings& config);
    // Shows the status report's current view on the light and in the title, and in the station
    // choosers what a target last started, whoever chose it.
    void ShowStatus();
    // What the station choosers show now, and makes them show `selections`.
    ChooserSelections ShownSelections() const;
    void ShowSelections(const ChooserSelections& selections);
    // Looks at the sleep timer every second while it runs, and shows its line on the light.
    void FollowSleepTimer();
    void CreateStatusLight(const std::filesystem::path& program_dir);
    // Puts the controls in their visual order for Tab and gives each a name people read.
    void ArrangeKeyboardUse();
    void CreateControls(const Settings& config, const std::filesystem::path& program_dir,
                        const StationLists& lists, const std::vector<std::string>& voices);

    ControlActions& actions_;
    ProgramMenu* menu_ = nullptr;
    SettingsEditing* settings_ = nullptr;
    const std::vector<std::string>& voices_;
    const Settings& config_;
    StationEditing* editing_ = nullptr;
    // Counts reloads, so that only the latest one's stations are shown.
    unsigned reloads_ = 0;
    // Looks at the sleep timer while it runs.
    wxTimer* sleep_check_ = nullptr;
    // Each station chooser with the list it shows, to find the choice an entry stands for.
    std::array<std::pair<wxWindow*, const ChooserList*>, kStationChooserCount> station_choosers_{};
    const StationLists& lists_;
    // The status report's count of starts the choosers show.
    std::uint64_t starts_shown_ = 0;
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
