/*
 * Ties device-link construction and the settings dialog to the running program. make_device_link
 * recomputes ctx.local_ip for the new address and narrows the file server to that host before
 * creating the link. settings_editing fills in the dialog's callbacks. current reads the form, and
 * test_device probes a device with a throwaway link whose messages TestAlerts captures and
 * test_words turns into one sentence. save writes the configuration and, when the device address
 * changed, moves the current device and the status report to it.
 */
#include "app/settings_wiring.h"

#include <mutex>

#include "net/host_addresses.h"
#include "net/local_address.h"
#include "net/web_address.h"
#include "settings/settings_form.h"

namespace {

// Keeps what the device link would show for a test, to say it in the dialog instead; questions
// (the device's key) still go to the user.
class TestAlerts : public AlertSink {
  public:
    explicit TestAlerts(AlertSink* user) : user_(user) {}
    // The title is dropped. Texts are joined with a line feed, so "a" then "b" reads "a\nb";
    // shown() reads under the same mutex.
    void show(const std::string&, const std::string& text) override {
        std::lock_guard lock(mutex_);
        shown_ += (shown_.empty() ? "" : "\n") + text;
    }
    bool ask(const std::string& title, const std::string& text) override {
        // Questions go on to the real sink; with no user sink, every question is answered no.
        return user_ ? user_->ask(title, text) : false;
    }
    std::string shown() const {
        std::lock_guard lock(mutex_);
        return shown_;
    }

  private:
    AlertSink* user_;
    mutable std::mutex mutex_;
    std::string shown_;
};

// What became of a test of the device at `address`, in words: the link's own message when it
// gave one.
std::string test_words(const std::string& address, RequestOutcome outcome,
                       const std::string& message) {
    // superseded and not_sent share the nothing-sent wording, while unreachable and unknown fall
    // through to the did-not-answer line after the switch. In every case, a captured message
    // replaces the stock wording.
    switch (outcome) {
        case RequestOutcome::done:
            return "The Chumby at " + address + " answered: it ran a test command.";
        case RequestOutcome::superseded:
        case RequestOutcome::not_sent:
            return message.empty() ? "Nothing was sent to " + address +
                                         ": the SSH key was not trusted, or there is no SSH "
                                         "client (see wavelark.log)."
                                   : message;
        case RequestOutcome::unreachable:
        case RequestOutcome::unknown:
            break;
    }
    return message.empty() ? "The Chumby at " + address + " did not answer." : message;
}

}  // namespace

std::shared_ptr<DeviceLink> make_device_link(AppContext& ctx,
                                             const std::shared_ptr<FileServer>& file_server,
                                             const std::string& address) {
    // The address that faces this device, and only this device may fetch the spoken file.
    ctx.local_ip = find_local_ip(address);
    // Without a file server, nothing is restricted and the link is given port 0.
    if (file_server) {
        file_server->allow_only(resolve_host(address));
    }
    return std::make_shared<DeviceLink>(address, ctx.program_dir, ctx.processes, ctx.alerts,
                                        ctx.streams, ctx.local_ip,
                                        file_server ? file_server->port() : 0);
}

SettingsEditing settings_editing(AppContext& ctx, const std::shared_ptr<FileServer>& file_server,
                                 std::vector<std::string> findings, std::string directory_server) {
    SettingsEditing editing;
    editing.current = [&ctx, directory_server] {
        return settings_form(ctx.config, directory_server);
    };
    // The port is read once when the dialog is wired, so every probe passes the same port.
    const int speech_port = file_server ? file_server->port() : 0;
    editing.test_device = [&ctx, speech_port](const std::string& address) -> std::string {
        if (!is_host_name_or_address(address)) {
            return "\"" + address + "\" is not a host name or address: nothing was sent.";
        }
        // alerts is declared before probe, so the probe is destroyed first and never outlives the
        // sink it writes to.
        TestAlerts alerts(ctx.alerts);
        DeviceLink probe(address, ctx.program_dir, ctx.processes, &alerts, ctx.streams,
                         find_local_ip(address), speech_port);
        probe.leave_configuration_closed();
        // If the completion callback has not run by the time test_words is called, the outcome
        // still reads as not_sent.
        RequestOutcome outcome = RequestOutcome::not_sent;
        probe.check_connection([&](RequestOutcome ended) { outcome = ended; });
        return test_words(address, outcome, alerts.shown());
    };
    editing.save = [&ctx](const SettingsForm& before, const SettingsForm& after) {
        const SavedChanges changes =
            save_settings_form(ctx.config, ctx.program_dir / kConfigurationFileName, before, after);
        // Only a changed address is passed on to the current device and the status report.
        if (before.chumby_addy != after.chumby_addy) {
            ctx.device->change_address(after.chumby_addy);
            ctx.status->set_device_address(after.chumby_addy);
        }
        return changes_line(changes);
    };
    editing.findings = std::move(findings);
    editing.alerts = ctx.alerts;
    // A first start is recognised by the configured address still being the sample address.
    editing.first_start = ctx.config.text("chumby_addy") == kSampleDeviceAddress;
    return editing;
}
