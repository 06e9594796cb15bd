#pragma once

#include <functional>

class wxWindow;
struct StationEditing;

// The program menu's station dialogs. Each edit goes through the directory commands (see
// directory/station_edits.h); after one that changed stations.xml, `changed` runs (the window
// then downloads the directory again). All on the main thread.

// "Add a station...": name, address, kind and frequency; a refusal is shown beside its field
// and the dialog stays open with what was typed.
void open_add_station_dialog(wxWindow* parent, StationEditing& editing,
                             const std::function<void()>& changed);

// "Edit stations...": the directory's stations, found by typing; change one or remove it.
void open_edit_stations_dialog(wxWindow* parent, StationEditing& editing,
                               const std::function<void()>& changed);

// "Import stations...": the system's file chooser, then the import with its progress (it can
// be stopped), then one line and a box with the counts and what was refused.
void open_import_stations_dialog(wxWindow* parent, StationEditing& editing,
                                 const std::function<void()>& changed);
