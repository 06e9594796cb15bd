#pragma once

#include <wx/combo.h>
#include <wx/ctrlsub.h>

#include "control/chooser_list.h"

// A read-only drop-down chooser over one station list that keeps no copy of its labels: its list
// draws the visible rows straight from `list`, all rows one text line high, and it never
// measures the labels, so it costs the same with 50,000 entries as with 10. Typing any text
// (spaces, punctuation and every script too) or pasting it while it is focused or open narrows
// its list to the entries that contain that text (see StationFilter); Return or a click takes
// the highlighted entry, Backspace widens the list again, Escape or leaving the chooser shows the
// whole list again.
//
// A choice sends one queued wxEVT_COMBOBOX event whose selection is the entry's index in `list`
// (filtered or not). Moving through the open list and typing send none; Up, Down, Page Up,
// Page Down, Home and End on the closed chooser choose at once, as on the toolkit's own chooser.
// The mouse wheel over the closed chooser chooses nothing (it scrolls the open list). A label
// too long for the chooser or its list ends in an ellipsis.
class wxDC;

// Makes the mouse wheel over `chooser` do nothing while its list is closed; over the open list
// it still scrolls. For every chooser of the window: a notch must never choose.
void ignore_wheel_while_closed(wxComboCtrl& chooser);

// `text` as it fits into `width` pixels drawn with `dc`: whole when it fits, else cut with an
// ellipsis at its end.
wxString fitted(const wxString& text, const wxDC& dc, int width);

class StationChooser : public wxComboCtrl, public wxItemContainerImmutable {
  public:
    // A chooser at `rect` of `parent`, called `name`, with nothing chosen. `list` must outlive
    // it, and change only as list_replaced() says.
    StationChooser(wxWindow* parent, const wxString& name, const wxRect& rect,
                   const ChooserList& list);

    // The number of entries of the whole list.
    unsigned int GetCount() const override;
    // The label of entry `n`; empty when there is none.
    wxString GetString(unsigned int n) const override;
    // Does nothing: the labels are the station list's.
    void SetString(unsigned int n, const wxString& text) override;
    // Shows entry `n` as chosen without sending an event; nothing chosen when `n` is outside the
    // list (wxNOT_FOUND).
    void SetSelection(int n) override;
    // The chosen entry's index in the whole list, or wxNOT_FOUND.
    int GetSelection() const override;
    using wxComboCtrl::GetSelection;
    using wxComboCtrl::SetSelection;

    // Takes entry `entry` of the whole list: shows it as chosen and sends its event.
    void choose(std::size_t entry);

    // The list was replaced in place: closes the open list and shows the entry labelled `shown`
    // (what it showed before) as chosen, or the first entry when no entry has that label. Sends
    // no event.
    void list_replaced(const wxString& shown);

  private:
    const ChooserList& list_;
    int selection_ = wxNOT_FOUND;
};
