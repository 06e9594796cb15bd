/*
 * Provides a frame listing a PlayHistory's songs that stays in step with it. The constructor
 * registers an observer that queues ShowSongs on the main thread, and the destructor removes that
 * observer. ShowSongs replaces the shown_ snapshot and rebuilds every row, so list row i always
 * shows shown_[i], which Copy relies on.
 */
#include "ui/song_history_window.h"

#include <algorithm>

#include <wx/accel.h>
#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/sizer.h>

namespace {

// Used both as the frame's window name and as the key open_song_history_window searches for.
constexpr const char* kWindowName = "song_history";

wxString from_utf8(const std::string& text) {
    return wxString::FromUTF8(text.data(), text.size());
}

}  // namespace

SongHistoryWindow::SongHistoryWindow(wxWindow* parent, PlayHistory& history)
    : wxFrame(parent, wxID_ANY, "Song history - Wavelark", wxDefaultPosition, wxSize(560, 360),
              wxDEFAULT_FRAME_STYLE | wxFRAME_FLOAT_ON_PARENT, kWindowName),
      history_(history) {
    auto* panel = new wxPanel(this);
    // A report list: the Windows build's toolkit has no data view control.
    list_ = new wxListCtrl(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                           wxLC_REPORT | wxLC_HRULES, wxDefaultValidator, "songs");
    list_->AppendColumn("Time", wxLIST_FORMAT_LEFT, 130);
    list_->AppendColumn("Station", wxLIST_FORMAT_LEFT, 130);
    list_->AppendColumn("Title", wxLIST_FORMAT_LEFT, 260);
    list_->SetHelpText("Titles heard, newest first");
    auto* copy = new wxButton(panel, wxID_COPY, "Copy", wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "copy");
    copy->SetToolTip("Copy the selected lines");

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(list_, 1, wxEXPAND | wxALL, 6);
    sizer->Add(copy, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 6);
    panel->SetSizer(sizer);

    // Ctrl+C and Escape arrive as menu events with these ids, so the shortcut and the button reach
    // the same Copy.
    wxAcceleratorEntry keys[] = {{wxACCEL_CTRL, 'C', wxID_COPY},
                                 {wxACCEL_NORMAL, WXK_ESCAPE, wxID_CLOSE}};
    SetAcceleratorTable(wxAcceleratorTable(2, keys));
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Copy(); }, wxID_COPY);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { Copy(); }, wxID_COPY);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { Close(); }, wxID_CLOSE);

    // Titles arrive on the title worker; the list changes only on the main thread.
    history_.set_songs_observer([this] { CallAfter(&SongHistoryWindow::ShowSongs); });
    // Fills the list once now; after this, only the observer refreshes it.
    ShowSongs();
    list_->SetFocus();
    Show();
}

SongHistoryWindow::~SongHistoryWindow() {
    history_.set_songs_observer({});
}

void SongHistoryWindow::ShowSongs() {
    std::vector<HeardSong> selected;
    // The selection is collected by value before shown_ is replaced, because row numbers refer to
    // the old snapshot; rows beyond it are skipped.
    for (long row = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row >= 0;
         row = list_->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        if (static_cast<std::size_t>(row) < shown_.size()) {
            selected.push_back(shown_[static_cast<std::size_t>(row)]);
        }
    }
    shown_ = history_.songs();
    list_->DeleteAllItems();
    for (std::size_t row = 0; row < shown_.size(); ++row) {
        const HeardSong& song = shown_[row];
        const long item = list_->InsertItem(static_cast<long>(row), from_utf8(song_time(song)));
        list_->SetItem(item, 1, from_utf8(song.station));
        list_->SetItem(item, 2, from_utf8(song.title));
        // Selection is restored by equality, so it follows a song whose row moved when newer
        // titles arrived.
        if (std::find(selected.begin(), selected.end(), song) != selected.end()) {
            list_->SetItemState(item, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        }
    }
}

void SongHistoryWindow::Copy() {
    std::string text;
    for (std::size_t row = 0; row < shown_.size(); ++row) {
        if (list_->GetItemState(static_cast<long>(row), wxLIST_STATE_SELECTED) != 0) {
            text += song_line(shown_[row]) + "\n";
        }
    }
    // With no line selected, or a clipboard that cannot be opened, the clipboard is left alone.
    if (text.empty() || !wxTheClipboard->Open()) {
        return;
    }
    wxTheClipboard->SetData(new wxTextDataObject(from_utf8(text)));
    // Flush keeps the text on the clipboard after the application exits.
    wxTheClipboard->Flush();
    wxTheClipboard->Close();
}

void open_song_history_window(wxWindow* parent, PlayHistory& history) {
    if (wxWindow* open = wxWindow::FindWindowByName(kWindowName, parent)) {
        open->Raise();
        return;
    }
    // Not deleted here: a top-level frame is destroyed by the toolkit when it is closed.
    new SongHistoryWindow(parent, history);
}
