#pragma once

#include <memory>
#include <string>

// Shows the program's modal messages ("Whoops..." boxes) and yes/no questions. Both may be
// called from any thread and return only after the user has closed the message.
class AlertSink {
  public:
    virtual ~AlertSink() = default;
    virtual void show(const std::string& title, const std::string& text) = 0;
    // Asks the question `text` titled `title` with the answers Yes and No, No the default (the
    // one Return or closing the box gives). Returns true for Yes. A sink that cannot ask shows
    // the text as a message and answers No, as this default does.
    virtual bool ask(const std::string& title, const std::string& text);
};

// Writes the message to standard error and returns at once: for runs without a window system.
// Nobody can answer there, so ask() writes the question and that it answers No, and returns false.
class ConsoleAlertSink : public AlertSink {
  public:
    void show(const std::string& title, const std::string& text) override;
    bool ask(const std::string& title, const std::string& text) override;
};

// The system's own message box, where the system has one that needs no window toolkit and may
// be shown from any thread (Windows: MessageBoxW); nullptr elsewhere.
std::unique_ptr<AlertSink> make_system_alert_sink();

// Shows `text` titled `title` through `alerts` (when there is one), waits until it is closed,
// then ends the program (see end_program).
[[noreturn]] void end_program_with_alert(AlertSink* alerts, const std::string& title,
                                         const std::string& text);
