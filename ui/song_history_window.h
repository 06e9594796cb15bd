#pragma once

#include <vector>

#include <wx/frame.h>

#include "control/play_history.h"

class wxListCtrl;

// A small window of the titles heard (time, station, title), newest first, that follows new
// titles while it is open. Ctrl+C or its "Copy" button copies the selected lines to the
// clipboard, one a line, their fields tab-separated. Only one is open at a time:
// open_song_history_window raises the one there is.
class SongHistoryWindow : public wxFrame {
  public:
    SongHistoryWindow(wxWindow* parent, PlayHistory& history);
    ~SongHistoryWindow() override;

  private:
    // Shows the history's songs again, keeping the lines selected.
    void ShowSongs();
    void Copy();

    PlayHistory& history_;
    wxListCtrl* list_ = nullptr;
    std::vector<HeardSong> shown_;
};

// Opens the song history over `parent`, or raises the one already open.
void open_song_history_window(wxWindow* parent, PlayHistory& history);
