#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "speech/file_server.h"

// The device link for `address` as start-up makes it: with the local address that faces that
// device; `file_server` (may be null) is told to serve only that device.
std::shared_ptr<DeviceLink> make_device_link(AppContext& ctx,
                                             const std::shared_ptr<FileServer>& file_server,
                                             const std::string& address);

// What the settings dialog edits, wired to the running program in `ctx`: saving puts the
// address, mode, voice and song titles in force at once (the next choice goes to a new address);
// "Test" runs one command that changes nothing on the device. `findings` are the start-up
// check's; `directory_server` as configuration.ini gave it.
SettingsEditing settings_editing(AppContext& ctx, const std::shared_ptr<FileServer>& file_server,
                                 std::vector<std::string> findings, std::string directory_server);
