/*
 * Builds the program menu's station dialogs: one form dialog serves both adding and changing a
 * station, a list dialog filters the directory's stations by typed text and opens that form or
 * removes one, and an import runs on a detached worker while the main thread waits and shows its
 * progress. Each edit goes through a submit function or directory command given `editing.files`,
 * and `changed` runs only after one that succeeded. The list dialog keeps its own copy of the
 * stations as forms; `rows_` maps visible rows to places in that copy, and its filter is rebuilt
 * lazily after each change.
 */
#include "ui/station_dialogs.h"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/progdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "base/diagnostics.h"
#include "base/text.h"
#include "control/station_filter.h"
#include "directory/station_edits.h"
#include "ui/station_editing.h"

namespace {

// Passes the size explicitly, so the view need not end in a null character.
wxString from_utf8(std::string_view text) {
    return wxString::FromUTF8(text.data(), text.size());
}

// The choice's entries in this order; a selection index is turned back into its kind through this
// array in form().
const char* const kKinds[] = {"college", "community", "internet"};

// A station's fields, with the refusal of its name or address said beside that field. `submit`
// makes the edit; the dialog closes only once it is done.
class StationFormDialog : public wxDialog {
  public:
    using Submit = std::function<EditOutcome(const StationForm&)>;

    // Fills each field from `form`; `submit` is called on each accepted click of the action
    // button.
    StationFormDialog(wxWindow* parent, const wxString& title, const wxString& action,
                      const StationForm& form, Submit submit)
        : wxDialog(parent, wxID_ANY, title), submit_(std::move(submit)) {
        // Two columns, labels then controls; column 1 grows so the text fields widen with the
        // dialog.
        auto* fields = new wxFlexGridSizer(2, wxSize(8, 4));
        fields->AddGrowableCol(1);
        name_ = add_text(fields, "&Name:", "station_name", form.name);
        name_refusal_ = add_refusal(fields, "name_refusal");
        address_ = add_text(fields, "&Address:", "station_address", form.address);
        address_->SetHint("http://... or https://...");
        address_refusal_ = add_refusal(fields, "address_refusal");
        fields->Add(new wxStaticText(this, wxID_ANY, "&Kind:"), 0, wxALIGN_CENTER_VERTICAL);
        kind_ = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0,
                             wxDefaultValidator, "station_kind");
        for (const char* kind : kKinds) {
            kind_->Append(kind);
        }
        const int kind = kind_->FindString(from_utf8(form.genre));
        // Any genre that is not one of kKinds, as in a new station's blank form, shows as index 2,
        // "internet".
        kind_->SetSelection(kind == wxNOT_FOUND ? 2 : kind);
        fields->Add(kind_);
        // "-" is the stored frequency for none; it is shown as an empty field, and
        // change_highlighted() writes "-" back when the field is left blank.
        frequency_ = add_text(fields, "&Frequency (optional):", "station_frequency",
                              form.frequency == "-" ? std::string() : form.frequency);
        // Holds refusals tied to no field (FormField::none), shown under the grid.
        other_refusal_ = new wxStaticText(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0,
                                          "edit_refusal");
        other_refusal_->SetForegroundColour(*wxRED);

        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        submit_button_ = new wxButton(this, wxID_OK, action);
        buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0, wxRIGHT, 8);
        buttons->Add(submit_button_);
        submit_button_->SetDefault();

        auto* column = new wxBoxSizer(wxVERTICAL);
        column->Add(fields, 1, wxEXPAND | wxALL, 12);
        column->Add(other_refusal_, 0, wxEXPAND | wxLEFT | wxRIGHT, 12);
        column->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 12);
        // Fitted, then given a minimum width of 460 and fitted again so that width takes effect.
        SetSizerAndFit(column);
        SetMinSize(wxSize(460, -1));
        Fit();

        for (wxTextCtrl* text : {name_, address_, frequency_}) {
            text->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { follow_typing(); });
        }
        // OnSubmit does not skip the event, so the dialog's own OK handling never closes it; only
        // EndModal after a done edit does.
        Bind(wxEVT_BUTTON, &StationFormDialog::OnSubmit, this, wxID_OK);
        // Sets the action button's state for the preset fields before anything is typed.
        follow_typing();
        name_->SetFocus();
    }

  private:
    // One grid row: the label in column 0 and a text control, 320 pixels wide to start, in column
    // 1.
    wxTextCtrl* add_text(wxFlexGridSizer* fields, const wxString& label, const wxString& name,
                         const std::string& text) {
        fields->Add(new wxStaticText(this, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
        auto* control = new wxTextCtrl(this, wxID_ANY, from_utf8(text), wxDefaultPosition,
                                       wxSize(320, -1), 0, wxDefaultValidator, name);
        fields->Add(control, 1, wxEXPAND);
        return control;
    }

    // The spacer fills the label column, so the refusal sits right under its field.
    wxStaticText* add_refusal(wxFlexGridSizer* fields, const wxString& name) {
        fields->AddSpacer(0);
        auto* refusal =
            new wxStaticText(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0, name);
        refusal->SetForegroundColour(*wxRED);
        fields->Add(refusal, 1, wxEXPAND);
        return refusal;
    }

    // The max with 0 keeps the index inside kKinds should the choice report wxNOT_FOUND.
    StationForm form() const {
        return {name_->GetValue().utf8_string(), address_->GetValue().utf8_string(),
                kKinds[std::max(kind_->GetSelection(), 0)], frequency_->GetValue().utf8_string()};
    }

    // Each label gets `text` only when `field` is its own and is cleared otherwise, so at most one
    // refusal shows; wrapping at 420 pixels and refitting lets the dialog grow to show it.
    void show_refusal(FormField field, const std::string& text) {
        name_refusal_->SetLabel(field == FormField::name ? from_utf8(text) : wxString());
        address_refusal_->SetLabel(field == FormField::address ? from_utf8(text) : wxString());
        other_refusal_->SetLabel(field == FormField::none ? from_utf8(text) : wxString());
        for (wxStaticText* refusal : {name_refusal_, address_refusal_, other_refusal_}) {
            refusal->Wrap(420);
        }
        Layout();
        Fit();
    }

    // The action is offered once there is a name and an http or https address; a refusal
    // said earlier goes once its field changes.
    void follow_typing() {
        submit_button_->Enable(form_is_complete(form()));
        // Clears only when a refusal is showing, so ordinary typing costs no relayout.
        if (!name_refusal_->GetLabel().empty() || !address_refusal_->GetLabel().empty() ||
            !other_refusal_->GetLabel().empty()) {
            show_refusal(FormField::none, "");
        }
    }

    void OnSubmit(wxCommandEvent&) {
        const StationForm station = form();
        // Checked again so an incomplete form never reaches submit_.
        if (!form_is_complete(station)) {
            return;
        }
        const EditOutcome outcome = submit_(station);
        // The outcome's message is printed whether the edit was done or refused.
        print_line(outcome.message);
        if (outcome.done) {
            EndModal(wxID_OK);
            return;
        }
        // Keeps the dialog open with what was typed; focus goes to the name field for a name
        // refusal and to the address field otherwise, FormField::none included.
        show_refusal(outcome.field, outcome.message);
        (outcome.field == FormField::name ? name_ : address_)->SetFocus();
    }

    Submit submit_;
    wxTextCtrl* name_ = nullptr;
    wxTextCtrl* address_ = nullptr;
    wxChoice* kind_ = nullptr;
    wxTextCtrl* frequency_ = nullptr;
    wxStaticText* name_refusal_ = nullptr;
    wxStaticText* address_refusal_ = nullptr;
    wxStaticText* other_refusal_ = nullptr;
    wxButton* submit_button_ = nullptr;
};

// Reads the four form fields from the record under its own keys; the address comes from
// "stream_url" and the kind from "genre".
StationForm form_of(const StationRecord& record) {
    return {std::string(record.text_of("station_name")), std::string(record.text_of("stream_url")),
            std::string(record.text_of("genre")), std::string(record.text_of("frequency"))};
}

// The label finding compares, as a chooser's: the name, its frequency, its kind.
std::string finding_label(const StationForm& station) {
    // For example name "KEXP", frequency "90.3" and genre "community" give "KEXP - 90.3 -
    // community".
    return station.name + " - " + station.frequency + " - " + station.genre;
}

// The directory's stations in a list that shows only those matching the text typed above it.
class EditStationsDialog : public wxDialog {
  public:
    // Dereferences editing.streams, so it must point to the current lookup when the dialog opens.
    EditStationsDialog(wxWindow* parent, StationEditing& editing, std::function<void()> changed)
        : wxDialog(parent, wxID_ANY, "Edit stations", wxDefaultPosition, wxSize(640, 460),
                   wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
          editing_(editing),
          changed_(std::move(changed)) {
        for (const StationRecord& record : editing.streams->stations()) {
            stations_.push_back(form_of(record));
        }
        find_ = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                               wxTE_PROCESS_ENTER, wxDefaultValidator, "find_station");
        find_->SetHint("Type to find a station");
        // The list reads its cells back through this dialog's row().
        list_ = new StationList(this, *this);
        list_->AppendColumn("Name", wxLIST_FORMAT_LEFT, 200);
        list_->AppendColumn("Kind", wxLIST_FORMAT_LEFT, 90);
        list_->AppendColumn("Frequency", wxLIST_FORMAT_LEFT, 90);
        list_->AppendColumn("Address", wxLIST_FORMAT_LEFT, 240);

        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        auto* change = new wxButton(this, wxID_ANY, "&Change...");
        auto* remove = new wxButton(this, wxID_ANY, "&Remove...");
        buttons->Add(change, 0, wxRIGHT, 8);
        buttons->Add(remove, 0, wxRIGHT, 8);
        buttons->AddStretchSpacer();
        buttons->Add(new wxButton(this, wxID_CANCEL, "Close"));

        auto* column = new wxBoxSizer(wxVERTICAL);
        column->Add(find_, 0, wxEXPAND | wxALL, 12);
        column->Add(list_, 1, wxEXPAND | wxLEFT | wxRIGHT, 12);
        column->Add(buttons, 0, wxEXPAND | wxALL, 12);
        SetSizer(column);

        // Every change of the find text filters the list again.
        find_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { show_matching(); });
        // Return in the find field changes the highlighted station.
        find_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { change_highlighted(); });
        // Activating a row (a double click or Return on it) opens its change form.
        list_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { change_highlighted(); });
        change->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { change_highlighted(); });
        remove->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { remove_highlighted(); });
        // Fills the list before it is first shown; with no text typed yet, the filter decides what
        // that shows.
        show_matching();
        find_->SetFocus();
    }

  private:
    // A virtual list: only the row count is stored, and the toolkit asks OnGetItemText for each
    // visible cell.
    class StationList : public wxListCtrl {
      public:
        StationList(wxWindow* parent, EditStationsDialog& dialog)
            : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                         wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL, wxDefaultValidator,
                         "stations"),
              dialog_(dialog) {}
        wxString OnGetItemText(long item, long column) const override {
            const StationForm& station = dialog_.row(static_cast<std::size_t>(item));
            // Same order as the appended columns: Name, Kind (the genre), Frequency, Address.
            const std::string* texts[] = {&station.name, &station.genre, &station.frequency,
                                          &station.address};
            return column >= 0 && column < 4 ? from_utf8(*texts[column]) : wxString();
        }

      private:
        EditStationsDialog& dialog_;
    };

    // Maps a visible row to its place in stations_; rows_.at throws std::out_of_range for a row
    // beyond the current matches.
    const StationForm& row(std::size_t index) const { return stations_[rows_.at(index)]; }

    // The filter is built from the finding labels in stations_ order, so the entries it returns
    // are places in stations_.
    void show_matching() {
        if (!filter_) {
            TextList labels;
            for (const StationForm& station : stations_) {
                labels.push_back(finding_label(station));
            }
            filter_.emplace(labels);
        }
        rows_ = filter_->matching_entries(find_->GetValue().utf8_string());
        // The new count and a refresh make the visible rows redraw through the new rows_.
        list_->SetItemCount(static_cast<long>(rows_.size()));
        list_->Refresh();
        // The first match is selected and focused so Return in the find field changes it at once.
        if (!rows_.empty()) {
            list_->SetItemState(0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                                wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
        }
    }

    // The station highlighted in the list, as its place in stations_.
    std::optional<std::size_t> highlighted() const {
        // The list allows a single selection, so the first selected item is the highlighted one.
        const long item = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
        // A selection beyond the current matches counts as none.
        if (item < 0 || static_cast<std::size_t>(item) >= rows_.size()) {
            return std::nullopt;
        }
        return rows_[static_cast<std::size_t>(item)];
    }

    // The labels may have changed, so the filter is dropped and rebuilt before the list is shown
    // again and the window is told.
    void stations_changed() {
        filter_.reset();
        show_matching();
        changed_();
    }

    void change_highlighted() {
        const std::optional<std::size_t> place = highlighted();
        if (!place) {
            return;
        }
        // A copy, so it stays as it was while the form dialog runs; `after` is set on each submit,
        // so once the dialog ends OK it holds the form that was accepted.
        const StationForm before = stations_[*place];
        StationForm after;
        StationFormDialog dialog(this, "Change " + from_utf8(before.name), "&Save", before,
                                 [&](const StationForm& form) {
                                     after = form;
                                     return change_station_from_form(editing_.files, before, form);
                                 });
        if (dialog.ShowModal() == wxID_OK) {
            // A blank frequency is kept as "-", the same value the form shows as an empty field.
            if (trim(after.frequency).empty()) {
                after.frequency = "-";
            }
            stations_[*place] = after;
            stations_changed();
        }
    }

    void remove_highlighted() {
        const std::optional<std::size_t> place = highlighted();
        if (!place) {
            return;
        }
        const StationForm station = stations_[*place];
        // Nothing is removed without a "Remove" answer.
        wxMessageDialog question(this, "Remove " + from_utf8(station.name) + " from the directory?",
                                 "Remove a station", wxYES_NO | wxICON_QUESTION);
        question.SetYesNoLabels("&Remove", "&Keep");
        if (question.ShowModal() != wxID_YES) {
            return;
        }
        const EditOutcome outcome = remove_station_from_form(editing_.files, station);
        print_line(outcome.message);
        if (!outcome.done) {
            // A refused removal leaves stations_ and the list as they were.
            wxMessageBox(from_utf8(outcome.message), "Whoops...", wxOK | wxICON_EXCLAMATION, this);
            return;
        }
        // The command removes every station of that name.
        std::erase_if(stations_, [&](const StationForm& s) { return s.name == station.name; });
        stations_changed();
    }

    StationEditing& editing_;
    std::function<void()> changed_;
    std::vector<StationForm> stations_;
    std::optional<StationFilter> filter_;
    std::vector<std::size_t> rows_;
    wxTextCtrl* find_ = nullptr;
    StationList* list_ = nullptr;
};

// What the import has done so far, between its worker and the progress window.
class ImportRun : public ImportProgress {
  public:
    // Called by the worker with its counts; the atomics let the progress loop read them from the
    // main thread, and returning false once stop_ is set asks the import to stop.
    bool carry_on(std::size_t input, std::size_t entries) override {
        input_ = input;
        entries_ = entries;
        return !stop_;
    }
    // The counts of each input read are not shown.
    void input_read(std::size_t, std::size_t, std::size_t) override {}

    std::atomic<std::size_t> input_{0};
    std::atomic<std::size_t> entries_{0};
    std::atomic<bool> stop_{false};
};

// The import's outcome: the counts, then what the import command said.
void show_import_summary(wxWindow* parent, const ImportSummary& summary) {
    // A local modal box; the controls made as its children go with it when it returns.
    wxDialog box(parent, wxID_ANY, "Import stations", wxDefaultPosition, wxDefaultSize,
                 wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(new wxStaticText(&box, wxID_ANY, from_utf8(summary.headline), wxDefaultPosition,
                                 wxDefaultSize, 0, "import_headline"),
                0, wxALL, 12);
    // Read-only, multi-line and unwrapped, so long lines scroll sideways.
    auto* details = new wxTextCtrl(&box, wxID_ANY, from_utf8(summary.details), wxDefaultPosition,
                                   wxSize(560, 220), wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP,
                                   wxDefaultValidator, "import_details");
    column->Add(details, 1, wxEXPAND | wxLEFT | wxRIGHT, 12);
    auto* ok = new wxButton(&box, wxID_OK, "OK");
    ok->SetDefault();
    column->Add(ok, 0, wxALIGN_RIGHT | wxALL, 12);
    box.SetSizerAndFit(column);
    ok->SetFocus();
    box.ShowModal();
}

}  // namespace

// `changed` runs only when the dialog ended with wxID_OK, that is, after an add that was done.
void open_add_station_dialog(wxWindow* parent, StationEditing& editing,
                             const std::function<void()>& changed) {
    // The lambda refers to `editing` by reference; the modal dialog ends within this call.
    StationFormDialog dialog(
        parent, "Add a station", "&Add", StationForm{},
        [&](const StationForm& form) { return add_station_from_form(editing.files, form); });
    if (dialog.ShowModal() == wxID_OK) {
        changed();
    }
}

// The list dialog itself runs `changed` after each change or removal that was done, so it may run
// several times while it is open.
void open_edit_stations_dialog(wxWindow* parent, StationEditing& editing,
                               const std::function<void()>& changed) {
    EditStationsDialog dialog(parent, editing, changed);
    dialog.ShowModal();
}

void open_import_stations_dialog(wxWindow* parent, StationEditing& editing,
                                 const std::function<void()>& changed) {
    // Several files may be chosen; the patterns list both letter cases for file systems that tell
    // them apart.
    wxFileDialog chooser(parent, "Import stations", wxEmptyString, wxEmptyString,
                         "Station lists (M3U, PLS, XSPF, JSON, CSV, XML)|"
                         "*.m3u;*.M3U;*.m3u8;*.M3U8;*.pls;*.PLS;*.xspf;*.XSPF;*.json;*.JSON;"
                         "*.csv;*.CSV;*.xml;*.XML|All files|*",
                         wxFD_OPEN | wxFD_MULTIPLE | wxFD_FILE_MUST_EXIST);
    if (chooser.ShowModal() != wxID_OK) {
        return;
    }
    wxArrayString chosen;
    chooser.GetPaths(chosen);
    std::vector<std::string> paths;
    for (const wxString& path : chosen) {
        paths.push_back(path.utf8_string());
    }
    // With no paths there is nothing to import.
    if (paths.empty()) {
        return;
    }

    // The import reads and checks on a worker; a long one shows its progress, and stopping it
    // leaves stations.xml as it was.
    auto run = std::make_shared<ImportRun>();
    // The task holds copies of the files and paths and shares `run`, so the detached worker keeps
    // all it uses alive on its own.
    std::packaged_task<ImportSummary()> task([files = editing.files, paths, run] {
        return import_station_files(files, paths, run.get());
    });
    std::future<ImportSummary> done = task.get_future();
    // Detached: the future is the only link left to the worker.
    std::thread(std::move(task)).detach();
    using namespace std::chrono_literals;
    // An import done within 500 ms shows no progress window at all.
    if (done.wait_for(500ms) != std::future_status::ready) {
        wxProgressDialog progress("Import stations", "Importing...", 100, parent,
                                  wxPD_APP_MODAL | wxPD_CAN_ABORT | wxPD_ELAPSED_TIME);
        while (done.wait_for(100ms) != std::future_status::ready) {
            // input_ is shown plus one: with input_ 0 and three paths the line reads "File 1 of
            // 3".
            const wxString where =
                from_utf8("File " + std::to_string(run->input_.load() + 1) + " of " +
                          std::to_string(paths.size()) + ": " +
                          std::to_string(run->entries_.load()) + " entries read");
            // Pulse returns false once Abort is pressed; the loop still waits for the worker to
            // return its summary.
            if (!progress.Pulse(where)) {
                run->stop_ = true;
            }
        }
    }
    // Ready by now, since both waiting branches end only once the future is ready.
    const ImportSummary summary = done.get();
    print_line(summary.headline);
    show_import_summary(parent, summary);
    // The window is told only when the import wrote the directory.
    if (summary.written) {
        changed();
    }
}
