#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "targets/device_control.h"

// The device link for the address in force. A changed address gets a link of its own, so that
// the next command goes there; a command already under way ends on the link it began on, which
// goes (ending its upstream connection) when its last command has. Safe to use from any thread.
class CurrentDevice {
  public:
    // Makes the link for an address; called here, on the thread that changes the address.
    using MakeLink = std::function<std::shared_ptr<DeviceLink>(const std::string& address)>;

    CurrentDevice(MakeLink make_link, const std::string& address);

    // The link for the address in force now.
    std::shared_ptr<DeviceLink> link() const;
    // The address in force now.
    std::string address() const;
    // Makes `address` the one in force; the same address changes nothing.
    void change_address(const std::string& address);

    // As DeviceLink's, on the link in force when called.
    void play(const StationChoice& choice, const OutcomeReport& report = {},
              const StillWanted& still_wanted = {}) {
        link()->play(choice, report, still_wanted);
    }
    void set_volume(int level, const OutcomeReport& report = {}) {
        link()->set_volume(level, report);
    }
    std::string stream_for(const std::string& url) { return link()->stream_for(url); }
    void set_aside() { link()->set_aside(); }

  private:
    MakeLink make_link_;
    mutable std::mutex mutex_;
    std::string address_;
    std::shared_ptr<DeviceLink> link_;
};
