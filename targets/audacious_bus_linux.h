#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gio/gio.h>

// A connection to the media player's D-Bus interface, org.atheme.audacious, on the session bus,
// made with GDBus. Each call waits for its answer for at most a few seconds, so a hung player
// cannot hold the caller. Every failure throws WinampLinkError, saying either that no media
// player is running or which method did not answer and why. One thread at a time.
class AudaciousBus {
  public:
    // Connects to this environment's session bus (DBUS_SESSION_BUS_ADDRESS, else
    // $XDG_RUNTIME_DIR/bus; a bus daemon is never started) and waits up to two seconds for a
    // player that has just taken its name to answer. Throws WinampLinkError when there is no
    // bus, no player on it, or the player does not answer.
    AudaciousBus();
    ~AudaciousBus();
    AudaciousBus(const AudaciousBus&) = delete;
    AudaciousBus& operator=(const AudaciousBus&) = delete;

    // Calls `method` with `arguments` and expects an empty answer. `arguments` is a tuple made
    // with g_variant_new, whose floating reference the call takes over, or nullptr for none.
    void call(const char* method, GVariant* arguments = nullptr);
    // Calls `method` as `call` does; its answer is one signed 32-bit number, "(i)".
    std::int32_t call_for_int(const char* method, GVariant* arguments = nullptr);
    // Calls `method` as `call` does; its answer is one unsigned 32-bit number, "(u)".
    std::uint32_t call_for_unsigned(const char* method, GVariant* arguments = nullptr);
    // Calls `method` as `call` does; its answer is one text, "(s)".
    std::string call_for_text(const char* method, GVariant* arguments = nullptr);
    // Calls `method` without arguments; its answer is `count` signed 32-bit numbers, in order.
    std::vector<std::int32_t> call_for_ints(const char* method, std::size_t count);

  private:
    struct ConnectionDeleter {
        void operator()(GDBusConnection* connection) const;
    };
    struct AnswerDeleter {
        void operator()(GVariant* answer) const { g_variant_unref(answer); }
    };
    using Answer = std::unique_ptr<GVariant, AnswerDeleter>;

    // Calls `method`; the answer has type `answer_type` (a D-Bus tuple signature).
    Answer call_typed(const char* method, GVariant* arguments, const char* answer_type);
    void wait_until_ready();

    std::unique_ptr<GDBusConnection, ConnectionDeleter> connection_;
};
