#include "ui/song_history_window.h"

#include <algorithm>

#include <wx/accel.h>
#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dataview.h>
#include <wx/panel.h>
#include <wx/sizer.h>

namespace {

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
    list_ = new wxDataViewListCtrl(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                   wxDV_MULTIPLE | wxDV_ROW_LINES);
    list_->SetName("songs");
    list_->AppendTextColumn("Time", wxDATAVIEW_CELL_INERT, 130);
    list_->AppendTextColumn("Station", wxDATAVIEW_CELL_INERT, 130);
    list_->AppendTextColumn("Title", wxDATAVIEW_CELL_INERT, 260);
    list_->SetHelpText("Titles heard, newest first");
    auto* copy = new wxButton(panel, wxID_COPY, "Copy", wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "copy");
    copy->SetToolTip("Copy the selected lines");

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(list_, 1, wxEXPAND | wxALL, 6);
    sizer->Add(copy, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 6);
    panel->SetSizer(sizer);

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
    ShowSongs();
    list_->SetFocus();
    Show();
}

SongHistoryWindow::~SongHistoryWindow() {
    history_.set_songs_observer({});
}

void SongHistoryWindow::ShowSongs() {
    std::vector<HeardSong> selected;
    wxDataViewItemArray items;
    list_->GetSelections(items);
    for (const wxDataViewItem& item : items) {
        const int row = list_->ItemToRow(item);
        if (row >= 0 && static_cast<std::size_t>(row) < shown_.size()) {
            selected.push_back(shown_[static_cast<std::size_t>(row)]);
        }
    }
    shown_ = history_.songs();
    list_->DeleteAllItems();
    for (std::size_t row = 0; row < shown_.size(); ++row) {
        const HeardSong& song = shown_[row];
        wxVector<wxVariant> line;
        line.push_back(from_utf8(song_time(song)));
        line.push_back(from_utf8(song.station));
        line.push_back(from_utf8(song.title));
        list_->AppendItem(line);
        if (std::find(selected.begin(), selected.end(), song) != selected.end()) {
            list_->SelectRow(static_cast<unsigned>(row));
        }
    }
}

void SongHistoryWindow::Copy() {
    std::string text;
    for (std::size_t row = 0; row < shown_.size(); ++row) {
        if (list_->IsRowSelected(static_cast<int>(row))) {
            text += song_line(shown_[row]) + "\n";
        }
    }
    if (text.empty() || !wxTheClipboard->Open()) {
        return;
    }
    wxTheClipboard->SetData(new wxTextDataObject(from_utf8(text)));
    wxTheClipboard->Flush();
    wxTheClipboard->Close();
}

void open_song_history_window(wxWindow* parent, PlayHistory& history) {
    if (wxWindow* open = wxWindow::FindWindowByName(kWindowName, parent)) {
        open->Raise();
        return;
    }
    new SongHistoryWindow(parent, history);
}
