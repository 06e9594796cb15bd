#include "ui/main_frame.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <wx/bmpbuttn.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/iconbndl.h>
#include <wx/image.h>
#include <wx/odcombo.h>
#include <wx/region.h>
#include <wx/statbmp.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "control/control_actions.h"
#include "control/kept_state.h"
#include "control/program_menu.h"
#include "control/settings_editing.h"
#include "control/status_report.h"
#include "settings/configuration_check.h"
#include "ui/control_layout.h"
#include "ui/program_menu_popup.h"
#include "ui/settings_dialog.h"
#include "ui/song_history_window.h"
#include "ui/station_chooser.h"
#include "ui/station_dialogs.h"
#include "ui/station_editing.h"

namespace {

wxString from_utf8(const std::string& text) {
    return wxString::FromUTF8(text.data(), text.size());
}

wxArrayString to_wx_strings(const std::vector<std::string>& texts) {
    wxArrayString result;
    result.reserve(texts.size());
    for (const std::string& text : texts) {
        result.push_back(from_utf8(text));
    }
    return result;
}

// A palette PNG's transparent entry loads as alpha; only a mask shapes the window and keeps
// those pixels from being drawn.
wxImage load_masked_image(const std::filesystem::path& file) {
    wxImage image;
    if (!std::filesystem::is_regular_file(file) ||
        !image.LoadFile(from_utf8(file.string()), wxBITMAP_TYPE_PNG)) {
        throw std::runtime_error("cannot load the picture " + file.string());
    }
    if (!image.HasMask()) {
        image.ConvertAlphaToMask();
    }
    return image;
}

wxBitmap load_masked_png(const std::filesystem::path& file) {
    return wxBitmap(load_masked_image(file));
}

// The pixels of a masked image that are not its mask colour, as the toolkit's region of a
// masked bitmap has them; read straight from the pixel data, which takes a fraction of the
// toolkit's own pixel-by-pixel walk of a converted copy.
wxRegion opaque_region(const wxImage& image) {
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    const unsigned char* const pixels = image.GetData();
    const unsigned char mask[3] = {image.GetMaskRed(), image.GetMaskGreen(), image.GetMaskBlue()};
    const auto is_mask = [&](int x, int y) {
        const unsigned char* pixel = pixels + 3 * (static_cast<std::size_t>(y) * width + x);
        return pixel[0] == mask[0] && pixel[1] == mask[1] && pixel[2] == mask[2];
    };
    wxRegion region;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width;) {
            while (x < width && is_mask(x, y)) {
                ++x;
            }
            const int start = x;
            while (x < width && !is_mask(x, y)) {
                ++x;
            }
            if (x > start) {
                region.Union(start, y, x - start, 1);
            }
        }
    }
    return region;
}

wxRect place_rect(std::string_view name) {
    const ControlPlace& place = control_place(name);
    return wxRect(place.x, place.y, place.width, place.height);
}

// Read-only owner-drawn combo boxes behave as drop-down choices; the native choice control takes
// minutes over a long list, so the station choosers are StationChoosers.
wxOwnerDrawnComboBox* make_chooser(wxWindow* parent, std::string_view name,
                                   const wxArrayString& entries) {
    const wxRect rect = place_rect(name);
    auto* chooser = new wxOwnerDrawnComboBox(
        parent, wxID_ANY, wxEmptyString, rect.GetPosition(), rect.GetSize(), entries, wxCB_READONLY,
        wxDefaultValidator, wxString(name.data(), name.size()));
    ignore_wheel_while_closed(*chooser);
    return chooser;
}

wxBitmapButton* make_picture_button(wxWindow* parent, std::string_view name,
                                    const std::filesystem::path& picture) {
    const wxRect rect = place_rect(name);
    return new wxBitmapButton(parent, wxID_ANY, load_masked_png(picture), rect.GetPosition(),
                              rect.GetSize(), wxBORDER_NONE, wxDefaultValidator,
                              wxString(name.data(), name.size()));
}

// The chooser queues its event, so quick steps (the mouse wheel) can move its selection on before
// the event is handled: the entry chosen is the one the event carries. Nothing when it carries
// none within the chooser's `count` entries.
std::optional<std::size_t> selected_index(wxCommandEvent& event, std::size_t count) {
    const int selection = event.GetSelection();
    if (selection < 0 || static_cast<std::size_t>(selection) >= count) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(selection);
}

std::string selected_text(wxCommandEvent& event) {
    auto* chooser = static_cast<wxOwnerDrawnComboBox*>(event.GetEventObject());
    const auto index = selected_index(event, chooser->GetCount());
    return index ? chooser->GetString(static_cast<unsigned>(*index)).utf8_string() : std::string();
}

// Each control's name as people read it, in the order Tab visits them: top to bottom, left to
// right. Shown as its tooltip, which is also what GTK gives assistive tools for it.
constexpr std::pair<std::string_view, std::string_view> kKeyboardOrder[] = {
    {"all_stations", "All stations"},
    {"college_stations", "College stations"},
    {"community_stations", "Community stations"},
    {"internet_stations", "Internet stations"},
    {"voice", "Voice"},
    {"message", "Message to speak (Enter speaks it)"},
    {"volume", "Volume"},
    {"mode", "Play on the Chumby or in the media player"},
    {"minimise", "Minimise"},
    {"close", "Close"},
};

}  // namespace

MainFrame::MainFrame(const Settings& config, const std::filesystem::path& program_dir,
                     const StationLists& lists, const std::vector<std::string>& voices,
                     ControlActions& actions, ProgramMenu* menu, SettingsEditing* settings)
    // Created at the default size: a borderless frame created at the skin's size and then given
    // its client size maps as a 1x1 window on GTK.
    : wxFrame(nullptr, wxID_ANY, "Wavelark", wxDefaultPosition, wxDefaultSize,
              wxFRAME_SHAPED | wxSIMPLE_BORDER | (config.text("ontop") == "1" ? wxSTAY_ON_TOP : 0)),
      actions_(actions),
      menu_(menu),
      settings_(settings),
      voices_(voices),
      config_(config),
      lists_(lists) {
    Bind(wxEVT_LEFT_DCLICK, [](wxMouseEvent&) {});
    Bind(wxEVT_LEFT_DOWN, &MainFrame::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &MainFrame::OnLeftUp, this);
    Bind(wxEVT_MOTION, &MainFrame::OnMouseMove, this);
    Bind(wxEVT_PAINT, &MainFrame::OnPaint, this);
    // wx asserts when a capture is lost without a handler (for example to a dialog).
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [](wxMouseCaptureLostEvent&) {});
    // Where the window stands is kept for the next run (not while it is an icon: Windows then
    // reports a place far off every screen).
    Bind(wxEVT_MOVE, [this](wxMoveEvent& event) {
        if (!IsIconized()) {
            actions_.on_window_moved(GetPosition().x, GetPosition().y, false);
        }
        event.Skip();
    });
    // The window system's close request (Alt+F4) ends the program as the close button does.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { actions_.on_close(); });

    const char* skin_name = config.text("hanging_guy") == "1" ? "bg_hanger.png" : "bg_nohanger.png";
    const wxImage skin = load_masked_image(program_dir / skin_name);
    skin_ = wxBitmap(skin);
    skin_shape_ = skin.HasMask() ? opaque_region(skin) : wxRegion(skin_);
    SetClientSize(skin_.GetWidth(), skin_.GetHeight());
    PlaceWhereKept(config);

#ifdef __WXGTK__
    // GTK can shape a window only once it exists on screen.
    Bind(wxEVT_CREATE, [this](wxWindowCreateEvent&) { SetWindowShape(); });
#else
    SetWindowShape();
#endif

    // Every size in the file, so the window system can pick one for each place it shows it.
    const std::filesystem::path icon_file = program_dir / "icon.ico";
    const wxIconBundle icons = std::filesystem::is_regular_file(icon_file)
                                   ? wxIconBundle(from_utf8(icon_file.string()), wxBITMAP_TYPE_ICO)
                                   : wxIconBundle();
    if (icons.IsEmpty()) {
        throw std::runtime_error("cannot load the icon " + icon_file.string());
    }
    SetIcons(icons);

    CreateControls(config, program_dir, lists, voices);
    CreateStatusLight(program_dir);
    ArrangeKeyboardUse();
    tray_ = create_tray_icon(icon_file, "Wavelark",
                             {.show_window = [this] { ShowFromTray(); },
                              .menu_entries = [this] { return MenuEntries(); }});
    hide_to_tray_ = tray_ && config.text("tray") == "1";
    Bind(wxEVT_ICONIZE, &MainFrame::OnIconize, this);
    ShowStatus();
    if (menu_) {
        // A right click on the body, or the Menu key or Shift+F10 on any control.
        Bind(wxEVT_CONTEXT_MENU, &MainFrame::OnContextMenu, this);
        menu_->sleep_timer().set_observer([this] { CallAfter(&MainFrame::FollowSleepTimer); });
        sleep_check_ = new wxTimer(this);
        Bind(
            wxEVT_TIMER, [this](wxTimerEvent&) { menu_->sleep_timer().check(); },
            sleep_check_->GetId());
    }

    message_field_->SetFocus();
    if (settings_) {
        CallAfter(&MainFrame::AfterShown);
    }
}

void MainFrame::AfterShown() {
    if (!settings_->findings.empty() && settings_->alerts) {
        settings_->alerts->show("Whoops...", findings_message(settings_->findings));
    }
    if (settings_->first_start) {
        OpenSettings(true);
    }
}

void MainFrame::OpenSettings(bool first_start) {
    if (!show_settings_dialog(this, *settings_, voices_, first_start)) {
        return;
    }
    if (auto* mode = dynamic_cast<wxOwnerDrawnComboBox*>(FindWindow("mode"))) {
        mode->SetSelection(mode->FindString(from_utf8(config_.text("mode")), true));
    }
    const auto voice_number = config_.integer("voice_number");
    if (voice_number && *voice_number >= 0 &&
        *voice_number < static_cast<std::int64_t>(voices_.size())) {
        voice_chooser_->SetSelection(static_cast<int>(*voice_number));
    }
}

void MainFrame::CreateControls(const Settings& config, const std::filesystem::path& program_dir,
                               const StationLists& lists, const std::vector<std::string>& voices) {
    wxArrayString levels;
    for (const VolumeEntry& entry : kVolumeEntries) {
        levels.push_back(wxString::FromUTF8(entry.label.data(), entry.label.size()));
    }
    auto* volume = make_chooser(this, "volume", levels);
    // The level chosen last, kept across runs; the caption until one was chosen.
    volume->SetSelection(0);
    if (const std::optional<int> kept = kept_volume(config)) {
        for (std::size_t i = 0; i < kVolumeEntries.size(); ++i) {
            if (kVolumeEntries[i].level == kept) {
                volume->SetSelection(static_cast<int>(i));
            }
        }
    }
    volume->Bind(wxEVT_COMBOBOX, &MainFrame::OnVolume, this);

    auto* mode = make_chooser(this, "mode", to_wx_strings({"Chumby", "Winamp"}));
    // A mode that is neither leaves the chooser without a selection.
    mode->SetSelection(mode->FindString(from_utf8(config.text("mode")), true));
    mode->Bind(wxEVT_COMBOBOX, &MainFrame::OnMode, this);

    make_picture_button(this, "minimise", program_dir / "min.png")
        ->Bind(wxEVT_BUTTON, &MainFrame::OnMinimize, this);
    make_picture_button(this, "close", program_dir / "exit.png")
        ->Bind(wxEVT_BUTTON, &MainFrame::OnClose, this);

    const std::pair<std::string_view, const ChooserList*> station_choosers[] = {
        {"all_stations", &lists.all_stations},
        {"college_stations", &lists.college_stations},
        {"community_stations", &lists.community_stations},
        {"internet_stations", &lists.internet_stations},
    };
    for (std::size_t i = 0; i < station_choosers_.size(); ++i) {
        const auto& [name, list] = station_choosers[i];
        auto* chooser =
            new StationChooser(this, wxString(name.data(), name.size()), place_rect(name), *list);
        if (list->size() > 0) {
            chooser->SetSelection(0);
        }
        chooser->Bind(wxEVT_COMBOBOX, &MainFrame::OnStation, this);
        station_choosers_[i] = {chooser, list};
    }

    voice_chooser_ = make_chooser(this, "voice", to_wx_strings(voices));
    const auto voice_number = config.integer("voice_number");
    if (voice_number && *voice_number >= 0 &&
        *voice_number < static_cast<std::int64_t>(voices.size())) {
        voice_chooser_->SetSelection(static_cast<int>(*voice_number));
    }

    const wxRect message_rect = place_rect("message");
    message_field_ =
        new wxTextCtrl(this, wxID_ANY, wxEmptyString, message_rect.GetPosition(),
                       message_rect.GetSize(), wxTE_PROCESS_ENTER, wxDefaultValidator, "message");
    message_field_->Bind(wxEVT_TEXT_ENTER, &MainFrame::OnSpeak, this);
}

MainFrame::~MainFrame() {
    if (StatusReport* status = actions_.status()) {
        status->set_observer({});
    }
    if (menu_) {
        menu_->sleep_timer().set_observer({});
        sleep_check_->Stop();
        delete sleep_check_;
    }
}

void MainFrame::CreateStatusLight(const std::filesystem::path& program_dir) {
    const char* names[] = {"light_idle.png", "light_busy.png", "light_done.png",
                           "light_failed.png"};
    for (std::size_t i = 0; i < light_pictures_.size(); ++i) {
        light_pictures_[i] = load_masked_png(program_dir / names[i]);
    }
    const wxRect light = place_rect("status_light");
    status_light_ = new wxStaticBitmap(this, wxID_ANY, light_pictures_[0], light.GetPosition(),
                                       light.GetSize(), 0, "status_light");
    if (StatusReport* status = actions_.status()) {
        // Reports come from workers; the window changes only on the main thread.
        status->set_observer([this] { CallAfter(&MainFrame::ShowStatus); });
    }
    ShowStatus();
}

void MainFrame::FollowSleepTimer() {
    // Looked at every second only while it runs: an idle program has no timer waking it.
    if (menu_->sleep_timer().minutes()) {
        if (!sleep_check_->IsRunning()) {
            sleep_check_->Start(1000);
        }
    } else {
        sleep_check_->Stop();
    }
    ShowStatus();
}

void MainFrame::ShowStatus() {
    const StatusReport* status = actions_.status();
    const StatusView view = status ? status->view() : StatusView{};
    status_light_->SetBitmap(light_pictures_[static_cast<std::size_t>(view.light)]);
    std::string tooltip = status_tooltip(view);
    if (const std::string line = menu_ ? menu_->sleep_timer().status_line() : ""; !line.empty()) {
        tooltip += "\n" + line;
    }
    status_light_->SetToolTip(from_utf8(tooltip));
    if (tray_) {
        tray_->set_tooltip(tooltip);
    }
    SetTitle(from_utf8(window_title(view)));
    // Several changes may come to one look at the report: each start is shown once, the last.
    if (status) {
        if (const StatusReport::Start start = status->last_start();
            start.count != starts_shown_ && start.choice) {
            starts_shown_ = start.count;
            ShowSelections(selections_after_start(lists_, ShownSelections(), *start.choice));
        }
    }
}

void MainFrame::ArrangeKeyboardUse() {
    wxWindow* previous = nullptr;
    for (const auto& [name, label] : kKeyboardOrder) {
        wxWindow* control = FindWindow(wxString(name.data(), name.size()));
        if (!control) {
            continue;
        }
        const wxString human = from_utf8(std::string(label));
        control->SetToolTip(human);
        control->SetHelpText(human);
        if (previous) {
            control->MoveAfterInTabOrder(previous);
        }
        previous = control;
    }
}

bool MainFrame::SetWindowShape() {
    has_shape_ = SetShape(skin_shape_);
    return has_shape_;
}

void MainFrame::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    dc.DrawBitmap(skin_, 0, 0, true);
}

void MainFrame::OnLeftDown(wxMouseEvent& event) {
    CaptureMouse();
    drag_offset_ = ClientToScreen(event.GetPosition()) - GetPosition();
}

void MainFrame::OnLeftUp(wxMouseEvent&) {
    if (HasCapture()) {
        ReleaseMouse();
        actions_.on_window_moved(GetPosition().x, GetPosition().y, true);
    }
}

void MainFrame::PlaceWhereKept(const Settings& config) {
    const std::optional<ScreenPoint> kept = kept_window_position(config);
    if (!kept) {
        return;
    }
    std::vector<ScreenRect> screens;
    for (unsigned i = 0; i < wxDisplay::GetCount(); ++i) {
        const wxRect area = wxDisplay(i).GetClientArea();
        screens.push_back({area.x, area.y, area.width, area.height});
    }
    const wxSize size = GetSize();
    const ScreenPoint place = place_on_screens(*kept, size.x, size.y, screens);
    Move(place.x, place.y);
}

void MainFrame::BringToFront() {
    Iconize(false);
    Show();
    Raise();
    message_field_->SetFocus();
}

void MainFrame::OnMouseMove(wxMouseEvent& event) {
    if (event.Dragging() && event.LeftIsDown()) {
        Move(ClientToScreen(event.GetPosition()) - drag_offset_);
    }
}

void MainFrame::OnStation(wxCommandEvent& event) {
    for (std::size_t i = 0; i < station_choosers_.size(); ++i) {
        const auto& [chooser, list] = station_choosers_[i];
        if (chooser == event.GetEventObject()) {
            if (const auto index = selected_index(event, list->size())) {
                // The command first: the other choosers' display can wait.
                const ChooserSelections shown = ShownSelections();
                actions_.on_station(list->choice(*index));
                ShowSelections(selections_after_choice(lists_, shown, i, *index));
            }
            return;
        }
    }
}

ChooserSelections MainFrame::ShownSelections() const {
    ChooserSelections shown;
    for (std::size_t i = 0; i < station_choosers_.size(); ++i) {
        const int selection =
            static_cast<StationChooser*>(station_choosers_[i].first)->GetSelection();
        if (selection != wxNOT_FOUND) {
            shown[i] = static_cast<std::size_t>(selection);
        }
    }
    return shown;
}

void MainFrame::ShowSelections(const ChooserSelections& selections) {
    for (std::size_t i = 0; i < station_choosers_.size(); ++i) {
        auto* chooser = static_cast<StationChooser*>(station_choosers_[i].first);
        const int selection = selections[i] ? static_cast<int>(*selections[i]) : wxNOT_FOUND;
        if (chooser->GetSelection() != selection) {
            chooser->SetSelection(selection);
        }
    }
}

void MainFrame::OnVolume(wxCommandEvent& event) {
    if (const auto index = selected_index(event, kVolumeEntries.size())) {
        actions_.on_volume(kVolumeEntries[*index].level);
    }
}

void MainFrame::OnMode(wxCommandEvent& event) {
    actions_.on_mode(selected_text(event));
}

void MainFrame::OnSpeak(wxCommandEvent&) {
    const std::string message = message_field_->GetValue().utf8_string();
    actions_.on_speak(message, voice_chooser_->GetSelection());
    message_field_->Clear();
}

void MainFrame::OnMinimize(wxCommandEvent&) {
    actions_.on_minimize();
    if (hide_to_tray_) {
        Hide();
    } else {
        Iconize(true);
    }
}

void MainFrame::OnIconize(wxIconizeEvent& event) {
    // The window system's own minimising (the task bar's button) hides it to the tray too.
    if (event.IsIconized() && hide_to_tray_) {
        Hide();
    }
}

void MainFrame::ShowFromTray() {
    if (IsIconized()) {
        Iconize(false);
    }
    Show();
    Raise();
}

std::vector<MenuEntry> MainFrame::MenuEntries() {
    if (!menu_) {
        return {};
    }
    std::function<void()> open_settings;
    if (settings_) {
        open_settings = [this] { OpenSettings(false); };
    }
    return menu_->entries([this] { open_song_history_window(this, menu_->history()); },
                          std::move(open_settings));
}

void MainFrame::OnClose(wxCommandEvent&) {
    actions_.on_close();
}

void MainFrame::SetStationEditing(StationEditing* editing) {
    editing_ = editing;
    if (!menu_ || !editing_) {
        return;
    }
    const auto reload = [this] { ReloadStations(); };
    menu_->set_station_editing({
        .editable = editing_->editable,
        .add = [this, reload] { open_add_station_dialog(this, *editing_, reload); },
        .edit = [this, reload] { open_edit_stations_dialog(this, *editing_, reload); },
        .import = [this, reload] { open_import_stations_dialog(this, *editing_, reload); },
    });
}

void MainFrame::ReplaceStationLists(const std::function<void()>& replace) {
    std::array<wxString, 4> shown;
    for (std::size_t i = 0; i < station_choosers_.size(); ++i) {
        auto* chooser = static_cast<StationChooser*>(station_choosers_[i].first);
        const int selection = chooser->GetSelection();
        shown[i] = selection == wxNOT_FOUND ? wxString()
                                            : chooser->GetString(static_cast<unsigned>(selection));
    }
    replace();
    for (std::size_t i = 0; i < station_choosers_.size(); ++i) {
        static_cast<StationChooser*>(station_choosers_[i].first)->list_replaced(shown[i]);
    }
}

void MainFrame::ReloadStations() {
    const unsigned reload = ++reloads_;
    // The download waits for the service to read the changed file: not on the main thread.
    std::thread([this, reload, download = editing_->download] {
        auto stations = download();
        if (!stations) {
            return;
        }
        auto shared = std::make_shared<std::vector<StationRecord>>(std::move(*stations));
        // The window lives until the process ends.
        CallAfter([this, reload, shared] {
            if (reload == reloads_) {
                ReplaceStationLists([&] { editing_->install(std::move(*shared)); });
            }
        });
    }).detach();
}

void MainFrame::OnContextMenu(wxContextMenuEvent& event) {
    const bool from_keyboard = event.GetPosition() == wxDefaultPosition;
    // A right click on a control is that control's own (the message field's edit menu).
    if (!from_keyboard && event.GetEventObject() != this) {
        event.Skip();
        return;
    }
    wxPoint where = from_keyboard ? wxPoint(20, 20) : ScreenToClient(event.GetPosition());
    if (wxWindow* focus = FindFocus(); from_keyboard && focus && focus != this) {
        where = ScreenToClient(focus->GetScreenRect().GetBottomLeft());
    }
    show_program_menu(*this, MenuEntries(), where);
}
