#include "ui/station_chooser.h"

#include <algorithm>
#include <optional>
#include <vector>

#include <wx/clipbrd.h>
#include <wx/control.h>
#include <wx/dc.h>
#include <wx/settings.h>
#include <wx/vlbox.h>

#include "control/station_filter.h"

namespace {

wxString from_utf8(std::string_view text) {
    return wxString::FromUTF8(text.data(), text.size());
}

bool is_enter(int key) {
    return key == WXK_RETURN || key == WXK_NUMPAD_ENTER;
}

// A character the user typed into the text to find: any printable one, space, punctuation and
// every script included. Control is a shortcut, Alt a mnemonic; both at once are AltGr on
// Windows, which types characters.
bool is_typed_character(const wxKeyEvent& event) {
    const wxChar typed = event.GetUnicodeKey();
    if (typed == WXK_NONE || typed < 0x20 || (typed >= 0x7F && typed < 0xA0)) {
        return false;
    }
    return event.ControlDown() == event.AltDown();
}

bool is_paste(const wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    const int modifiers = event.GetModifiers();
    return (modifiers == wxMOD_CONTROL && (key == 'V' || key == 'v')) ||
           (modifiers == wxMOD_SHIFT && (key == WXK_INSERT || key == WXK_NUMPAD_INSERT));
}

// The clipboard's text, cleaned for finding; empty when it holds none.
wxString pasted_text() {
    wxClipboardLocker locker;
    wxTextDataObject data;
    if (!locker || !wxTheClipboard->IsSupported(wxDF_UNICODETEXT) ||
        !wxTheClipboard->GetData(data)) {
        return {};
    }
    return wxString::FromUTF8(clean_pasted_text(data.GetText().utf8_string()));
}

}  // namespace

wxString fitted(const wxString& text, const wxDC& dc, int width) {
    // Measured only when it may not fit: the list draws a screenful of rows at a time.
    if (dc.GetTextExtent(text).GetWidth() <= width) {
        return text;
    }
    return wxControl::Ellipsize(text, dc, wxELLIPSIZE_END, std::max(width, 0));
}

namespace {

bool is_moving_key(int key) {
    switch (key) {
        case WXK_UP:
        case WXK_DOWN:
        case WXK_PAGEUP:
        case WXK_PAGEDOWN:
        case WXK_HOME:
        case WXK_END:
        case WXK_NUMPAD_UP:
        case WXK_NUMPAD_DOWN:
        case WXK_NUMPAD_PAGEUP:
        case WXK_NUMPAD_PAGEDOWN:
        case WXK_NUMPAD_HOME:
        case WXK_NUMPAD_END:
            return true;
        default:
            return false;
    }
}

}  // namespace

// The chooser's drop-down list: a virtual list box, so only the visible rows are ever drawn.
// While text is typed it shows only the matching entries; `rows_` maps its rows to entries.
class StationPopup : public wxVListBox, public wxComboPopup {
  public:
    explicit StationPopup(const ChooserList& list) : list_(list) {}

    bool Create(wxWindow* parent) override {
        if (!wxVListBox::Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                wxBORDER_SIMPLE | wxLB_INT_HEIGHT | wxWANTS_CHARS)) {
            return false;
        }
        SetFont(m_combo->GetFont());
        row_height_ = m_combo->GetCharHeight();
        SetItemCount(list_.size());
        created_ = true;
        Bind(wxEVT_KEY_DOWN, &StationPopup::OnKeyDown, this);
        Bind(wxEVT_CHAR, &StationPopup::OnChar, this);
        Bind(wxEVT_MOTION, &StationPopup::OnMotion, this);
        Bind(wxEVT_LEFT_UP, &StationPopup::OnLeftUp, this);
        return true;
    }

    // Made when the list first opens, not at start-up.
    bool LazyCreate() override { return true; }
    wxWindow* GetControl() override { return this; }

    wxString GetStringValue() const override {
        const int chosen = chooser().GetSelection();
        return chosen == wxNOT_FOUND ? wxString() : from_utf8(list_.label(chosen));
    }

    void OnPopup() override {
        const int chosen = chooser().GetSelection();
        SetSelection(chosen);
        if (chosen != wxNOT_FOUND) {
            ScrollToRow(static_cast<std::size_t>(chosen));
        }
    }

    void OnDismiss() override { show_typed(wxString()); }

    // The closed chooser shows what was typed while its list is open, else the chosen label.
    void PaintComboControl(wxDC& dc, const wxRect& rect) override {
        m_combo->PrepareBackground(dc, rect, 0);
        const wxString text = typed_.empty() ? GetStringValue() : typed_;
        const int x = rect.x + m_combo->GetMargins().x;
        dc.DrawText(fitted(text, dc, rect.GetRight() - x), x,
                    (rect.height - dc.GetCharHeight()) / 2 + rect.y);
    }

    // The closed chooser: stepping keys choose at once; a printable key opens the list and
    // starts the typed text.
    void OnComboKeyEvent(wxKeyEvent& event) override {
        const int count = static_cast<int>(list_.size());
        const int chosen = chooser().GetSelection();
        int next = chosen;
        switch (event.GetKeyCode()) {
            case WXK_DOWN:
            case WXK_NUMPAD_DOWN:
            case WXK_RIGHT:
                ++next;
                break;
            case WXK_UP:
            case WXK_NUMPAD_UP:
            case WXK_LEFT:
                --next;
                break;
            case WXK_PAGEDOWN:
            case WXK_NUMPAD_PAGEDOWN:
                next += 10;
                break;
            case WXK_PAGEUP:
            case WXK_NUMPAD_PAGEUP:
                next -= 10;
                break;
            case WXK_HOME:
            case WXK_NUMPAD_HOME:
                next = 0;
                break;
            case WXK_END:
            case WXK_NUMPAD_END:
                next = count - 1;
                break;
            default:
                if (is_paste(event)) {
                    type(pasted_text());
                } else {
                    event.Skip();
                }
                return;
        }
        if (count == 0) {
            return;
        }
        next = std::clamp(next, 0, count - 1);
        if (next != chosen) {
            chooser().choose(static_cast<std::size_t>(next));
        }
    }

    void OnComboCharEvent(wxKeyEvent& event) override {
        if (is_typed_character(event)) {
            type(wxString(event.GetUnicodeKey()));
        } else {
            event.Skip();
        }
    }

    wxSize GetAdjustedSize(int min_width, int preferred_height, int max_height) override {
        // As the toolkit's own chooser sizes its list, less the measuring of every label: the
        // list is as wide as the chooser.
        max_height -= 2;
        int height = preferred_height > 0 ? preferred_height : 250;
        height = std::min(height, max_height);
        const int total = row_height_ * static_cast<int>(std::max<std::size_t>(list_.size(), 1));
        if (height >= total) {
            height = total;
        } else {
            height -= height % row_height_;
        }
        return wxSize(min_width, height + 2);
    }

    // The list changed in place: the folded labels and the typed text belong to the old one.
    void list_replaced() {
        filter_.reset();
        typed_.clear();
        rows_.clear();
        if (created_) {
            SetItemCount(list_.size());
            RefreshAll();
        }
    }

  protected:
    wxCoord OnMeasureItem(size_t) const override { return row_height_; }

    void OnDrawBackground(wxDC& dc, const wxRect& rect, size_t row) const override {
        if (IsSelected(row) && !no_match()) {
            m_combo->PrepareBackground(dc, rect, wxCONTROL_SELECTED | wxCONTROL_ISSUBMENU);
        }
    }

    void OnDrawItem(wxDC& dc, const wxRect& rect, size_t row) const override {
        dc.SetFont(GetFont());
        if (no_match()) {
            dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
            dc.DrawText(
                fitted(wxString::Format("No station matches '%s'", typed_), dc, rect.width - 4),
                rect.x + 2, rect.y);
            return;
        }
        dc.SetTextForeground(IsSelected(row)
                                 ? wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT)
                                 : GetForegroundColour());
        dc.DrawText(fitted(from_utf8(list_.label(entry_of(row))), dc, rect.width - 4), rect.x + 2,
                    rect.y);
    }

  private:
    StationChooser& chooser() const { return *static_cast<StationChooser*>(m_combo); }

    bool no_match() const { return !typed_.empty() && rows_.empty(); }

    std::size_t entry_of(std::size_t row) const { return typed_.empty() ? row : rows_[row]; }

    // Narrows the list to the entries containing `text` (the whole list when it is empty) and
    // highlights the first of them.
    void show_typed(const wxString& text) {
        typed_ = text;
        rows_.clear();
        if (typed_.empty()) {
            SetItemCount(list_.size());
        } else {
            if (!filter_) {
                filter_.emplace(list_.labels());
            }
            rows_ = filter_->matching_entries(typed_.utf8_string());
            SetItemCount(std::max<std::size_t>(rows_.size(), 1));
        }
        if (typed_.empty()) {
            const int chosen = chooser().GetSelection();
            SetSelection(chosen);
        } else {
            SetSelection(rows_.empty() ? wxNOT_FOUND : 0);
            ScrollToRow(0);
        }
        RefreshAll();
        m_combo->Refresh();
    }

    // Adds `text` to the typed text, opening the list first if it is closed.
    void type(const wxString& text) {
        if (text.empty()) {
            return;
        }
        if (!m_combo->IsPopupShown()) {
            m_combo->ShowPopup();
        }
        if (m_combo->IsPopupShown()) {
            show_typed(typed_ + text);
        }
    }

    // Takes the highlighted row's entry, as the whole list would.
    void choose_highlighted() {
        const int row = GetSelection();
        if (no_match() || row == wxNOT_FOUND) {
            return;
        }
        const std::size_t entry = entry_of(static_cast<std::size_t>(row));
        Dismiss();
        chooser().choose(entry);
    }

    void OnKeyDown(wxKeyEvent& event) {
        const int key = event.GetKeyCode();
        if (m_combo->IsKeyPopupToggle(event)) {
            Dismiss();
        } else if (event.AltDown()) {
            // Alt freezes the open list on GTK: swallow it.
        } else if (is_enter(key)) {
            choose_highlighted();
        } else if (key == WXK_BACK) {
            if (!typed_.empty()) {
                show_typed(typed_.Left(typed_.length() - 1));
            }
        } else if (is_paste(event)) {
            type(pasted_text());
        } else if (key == WXK_SPACE && is_typed_character(event)) {
            // The list box would take a space as a click on the highlighted row.
            type(" ");
        } else if (!(no_match() && is_moving_key(key))) {
            // Moving through the list is the list box's own; other keys come back as characters.
            event.Skip();
        }
    }

    void OnChar(wxKeyEvent& event) {
        if (is_typed_character(event)) {
            type(wxString(event.GetUnicodeKey()));
        } else {
            event.Skip();
        }
    }

    // The row under the pointer is the highlighted one, as in the toolkit's own chooser.
    void OnMotion(wxMouseEvent& event) {
        event.Skip();
        const int row = VirtualHitTest(event.GetPosition().y);
        if (row != wxNOT_FOUND && !no_match()) {
            SetSelection(row);
        }
    }

    void OnLeftUp(wxMouseEvent& event) {
        const int row = VirtualHitTest(event.GetPosition().y);
        if (row != wxNOT_FOUND && !no_match()) {
            SetSelection(row);
            choose_highlighted();
        }
    }

    const ChooserList& list_;
    bool created_ = false;
    wxCoord row_height_ = 1;
    std::optional<StationFilter> filter_;
    wxString typed_;
    std::vector<std::size_t> rows_;
};

StationChooser::StationChooser(wxWindow* parent, const wxString& name, const wxRect& rect,
                               const ChooserList& list)
    : wxComboCtrl(parent, wxID_ANY, wxEmptyString, rect.GetPosition(), rect.GetSize(),
                  wxCB_READONLY, wxDefaultValidator, name),
      list_(list) {
    // The chooser owns its popup from here on.
    SetPopupControl(new StationPopup(list));
    ignore_wheel_while_closed(*this);
}

void ignore_wheel_while_closed(wxComboCtrl& chooser) {
    // The toolkit turns a notch over the closed chooser into Up or Down, which would choose the
    // next entry: scrolling past a long list would send a burst of choices. Over the open list
    // the notch still scrolls it.
    chooser.Bind(wxEVT_MOUSEWHEEL, [&chooser](wxMouseEvent& event) {
        if (chooser.IsPopupShown()) {
            event.Skip();
        }
    });
}

unsigned int StationChooser::GetCount() const {
    return static_cast<unsigned int>(list_.size());
}

wxString StationChooser::GetString(unsigned int n) const {
    return n < list_.size() ? from_utf8(list_.label(n)) : wxString();
}

void StationChooser::SetString(unsigned int, const wxString&) {}

void StationChooser::SetSelection(int n) {
    selection_ = n >= 0 && static_cast<std::size_t>(n) < list_.size() ? n : wxNOT_FOUND;
    Refresh();
}

int StationChooser::GetSelection() const {
    return selection_;
}

void StationChooser::choose(std::size_t entry) {
    SetSelection(static_cast<int>(entry));
    wxCommandEvent event(wxEVT_COMBOBOX, GetId());
    event.SetEventObject(this);
    event.SetInt(selection_);
    event.SetString(GetString(static_cast<unsigned int>(entry)));
    // Handled at once, not queued: a queued event waits behind the repaint of what the closed
    // list uncovered, which held every choice back by tens of milliseconds.
    GetEventHandler()->ProcessEvent(event);
}

void StationChooser::list_replaced(const wxString& shown) {
    if (IsPopupShown()) {
        Dismiss();
    }
    static_cast<StationPopup*>(GetPopupControl())->list_replaced();
    const std::string label = shown.utf8_string();
    int found = list_.size() > 0 ? 0 : wxNOT_FOUND;
    for (std::size_t i = 0; i < list_.size(); ++i) {
        if (list_.label(i) == label) {
            found = static_cast<int>(i);
            break;
        }
    }
    SetSelection(found);
}
