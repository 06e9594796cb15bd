/*
 * Provides a modal settings dialog whose controls are filled from a SettingsForm snapshot taken
 * once from editing.current(). Form reads the controls back over a copy of that snapshot, and each
 * change recomputes the note on what takes effect only at the next start. Test runs
 * editing_.test_device on a detached thread and posts the result to the main thread, guarded by a
 * shared pointer that the destructor clears. OK validates with form_problems and saves through
 * editing_.save; the dialog ends only when both succeed.
 */
#include "ui/settings_dialog.h"

#include <memory>
#include <thread>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "base/diagnostics.h"

namespace {

wxString from_utf8(const std::string& text) {
    return wxString::FromUTF8(text.data(), text.size());
}

std::string to_utf8(const wxString& text) {
    const wxScopedCharBuffer bytes = text.utf8_str();
    return std::string(bytes.data(), bytes.length());
}

// Puts "\n" only between lines: ["a", "b"] gives "a\nb", and an empty list gives "".
std::string joined_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += (text.empty() ? "" : "\n") + line;
    }
    return text;
}

class SettingsDialog : public wxDialog {
  public:
    SettingsDialog(wxWindow* parent, SettingsEditing& editing,
                   const std::vector<std::string>& voices, bool first_start)
        : wxDialog(parent, wxID_ANY, "Wavelark settings", wxDefaultPosition, wxDefaultSize,
                   wxDEFAULT_DIALOG_STYLE | wxSTAY_ON_TOP),
          editing_(editing),
          before_(editing.current()) {
        auto* column = new wxBoxSizer(wxVERTICAL);
        // Each row is a label, the control stretching to the rest of the width (proportion 1), and
        // an optional extra control at its right.
        const auto add_row = [&](const char* label, wxWindow* control, wxWindow* extra = nullptr) {
            auto* row = new wxBoxSizer(wxHORIZONTAL);
            row->Add(new wxStaticText(this, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT,
                     8);
            row->Add(control, 1, wxALIGN_CENTER_VERTICAL);
            if (extra) {
                row->Add(extra, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 8);
            }
            column->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
        };
        if (first_start) {
            auto* welcome = new wxStaticText(this, wxID_ANY, kFirstStartLine);
            welcome->Wrap(420);
            column->Add(welcome, 0, wxALL, 10);
        }

        address_ = new wxTextCtrl(this, wxID_ANY, from_utf8(before_.chumby_addy), wxDefaultPosition,
                                  wxSize(200, -1), 0, wxDefaultValidator, "chumby_addy");
        auto* test = new wxButton(this, wxID_ANY, "Test", wxDefaultPosition, wxDefaultSize, 0,
                                  wxDefaultValidator, "test");
        add_row("Chumby address:", address_, test);
        test_result_ = new wxStaticText(this, wxID_ANY, "");
        column->Add(test_result_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);

        mode_ = new wxChoice(this, wxID_ANY);
        mode_->Append("Chumby");
        mode_->Append("Winamp");
        // Index 0 is Chumby and 1 is Winamp; Form maps the selection back in the same way.
        mode_->SetSelection(before_.mode == Mode::chumby ? 0 : 1);
        add_row("Play on:", mode_);

        voice_ = new wxChoice(this, wxID_ANY);
        for (const std::string& voice : voices) {
            voice_->Append(from_utf8(voice));
        }
        // A voice number outside the list leaves nothing selected, and Form then keeps
        // before_.voice_number.
        if (before_.voice_number >= 0 && before_.voice_number < static_cast<int>(voices.size())) {
            voice_->SetSelection(before_.voice_number);
        }
        add_row("Voice:", voice_);

        now_playing_ =
            new wxCheckBox(this, wxID_ANY, "Show the song title (read from the station's stream)");
        now_playing_->SetValue(before_.now_playing);
        notify_titles_ = new wxCheckBox(this, wxID_ANY, "A desktop notice for each new title");
        notify_titles_->SetValue(before_.notify_titles);
        tray_ = new wxCheckBox(this, wxID_ANY, "Minimise to the tray icon");
        tray_->SetValue(before_.tray);
        for (wxCheckBox* box : {now_playing_, notify_titles_, tray_}) {
            column->Add(box, 0, wxLEFT | wxRIGHT | wxTOP, 10);
        }

        directory_ = new wxTextCtrl(this, wxID_ANY, from_utf8(before_.directory_server),
                                    wxDefaultPosition, wxSize(200, -1));
        directory_->SetHint("built-in");
        add_row("Station directory:", directory_);

        note_ = new wxStaticText(this, wxID_ANY, "");
        column->Add(note_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
        column->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 10);
        SetSizerAndFit(column);

        test->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { StartTest(); });
        // OnOk does not skip the event, so the dialog's default OK handling is not reached; only
        // OnOk's EndModal closes with wxID_OK.
        Bind(wxEVT_BUTTON, &SettingsDialog::OnOk, this, wxID_OK);
        // Every choice, tick and keystroke, the address field included, rebuilds the form and
        // recomputes the note.
        Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { ShowNote(); });
        Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { ShowNote(); });
        Bind(wxEVT_TEXT, [this](wxCommandEvent&) { ShowNote(); });
        address_->SetFocus();
        address_->SelectAll();
        CentreOnScreen();
    }

    ~SettingsDialog() override {
        // A test still under way must not reach this dialog once it has gone.
        *alive_ = nullptr;
    }

  private:
    SettingsForm Form() const {
        SettingsForm form = before_;
        // trim returns a view into the temporary string from to_utf8; it is copied into a
        // std::string before that temporary ends at the end of the full expression.
        form.chumby_addy = std::string(trim(to_utf8(address_->GetValue())));
        form.mode = mode_->GetSelection() == 1 ? Mode::winamp : Mode::chumby;
        if (voice_->GetSelection() != wxNOT_FOUND) {
            form.voice_number = voice_->GetSelection();
        }
        form.now_playing = now_playing_->GetValue();
        form.notify_titles = notify_titles_->GetValue();
        form.tray = tray_->GetValue();
        form.directory_server = std::string(trim(to_utf8(directory_->GetValue())));
        return form;
    }

    // Strips spaces and tabs only: "  a b\t" gives "a b"; an empty or all-blank text gives an
    // empty view.
    static std::string_view trim(const std::string& text) {
        const std::size_t first = text.find_first_not_of(" \t");
        if (first == std::string::npos) {
            return {};
        }
        return std::string_view(text).substr(first, text.find_last_not_of(" \t") - first + 1);
    }

    void ShowNote() {
        const SavedChanges changes = changes_between(before_, Form());
        // The note shows only when some change waits for the next start; Layout and Fit then
        // resize the dialog to the new label.
        note_->SetLabel(changes.at_next_start.empty() ? "" : from_utf8(changes_line(changes)));
        Layout();
        Fit();
    }

    void StartTest() {
        const std::string address = Form().chumby_addy;
        // With no address or no test function, the button does nothing.
        if (address.empty() || !editing_.test_device) {
            return;
        }
        test_result_->SetLabel(from_utf8("Testing " + address + "..."));
        test_result_->Wrap(420);
        Fit();
        // The thread captures a copy of the test function, the shared alive_ pointer and the
        // address, never `this`, so the slow test touches no dialog state.
        std::thread([test = editing_.test_device, alive = alive_, address] {
            const std::string result = test(address);
            wxTheApp->CallAfter([alive, result] {
                // CallAfter runs this on the main thread, the same thread as the destructor, so a
                // dialog that has been destroyed is seen here as null.
                if (SettingsDialog* dialog = *alive) {
                    dialog->ShowTestResult(result);
                }
            });
        }).detach();
    }

    void ShowTestResult(const std::string& result) {
        test_result_->SetLabel(from_utf8(result));
        test_result_->Wrap(420);
        Layout();
        Fit();
    }

    void OnOk(wxCommandEvent&) {
        const SettingsForm after = Form();
        const std::vector<std::string> problems = form_problems(after);
        // A form with problems stays open, with each problem on its own line in one message box.
        if (!problems.empty()) {
            wxMessageBox(from_utf8(joined_lines(problems)), "Wavelark settings",
                         wxOK | wxICON_EXCLAMATION | wxSTAY_ON_TOP, this);
            return;
        }
        try {
            // save receives both snapshots; a non-empty returned line is printed.
            const std::string line = editing_.save(before_, after);
            if (!line.empty()) {
                print_line(line);
            }
        } catch (const std::exception& error) {
            wxMessageBox(from_utf8(std::string("The settings could not be saved: ") + error.what()),
                         "Wavelark settings", wxOK | wxICON_EXCLAMATION | wxSTAY_ON_TOP, this);
            return;
        }
        EndModal(wxID_OK);
    }

    SettingsEditing& editing_;
    const SettingsForm before_;
    // Shared with every test thread, so the pointer cell stays valid after the dialog is gone.
    std::shared_ptr<SettingsDialog*> alive_ = std::make_shared<SettingsDialog*>(this);
    wxTextCtrl* address_ = nullptr;
    wxStaticText* test_result_ = nullptr;
    wxChoice* mode_ = nullptr;
    wxChoice* voice_ = nullptr;
    wxCheckBox* now_playing_ = nullptr;
    wxCheckBox* notify_titles_ = nullptr;
    wxCheckBox* tray_ = nullptr;
    wxTextCtrl* directory_ = nullptr;
    wxStaticText* note_ = nullptr;
};

}  // namespace

bool show_settings_dialog(wxWindow* parent, SettingsEditing& editing,
                          const std::vector<std::string>& voices, bool first_start) {
    SettingsDialog dialog(parent, editing, voices, first_start);
    return dialog.ShowModal() == wxID_OK;
}
