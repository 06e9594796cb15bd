/*
 * Alerts written to standard error for runs without windows, the base class's fallback answer to a
 * question, and the way a last message is shown before the program ends.
 */
#include "base/alert.h"

#include <cstdio>

#include "base/diagnostics.h"

void ConsoleAlertSink::show(const std::string& title, const std::string& text) {
    std::fprintf(stderr, "%s\n%s\n", title.c_str(), text.c_str());
    std::fflush(stderr);
}

bool AlertSink::ask(const std::string& title, const std::string& text) {
    show(title, text);
    return false;
}

bool ConsoleAlertSink::ask(const std::string& title, const std::string& text) {
    std::fprintf(stderr, "%s\n%s\nNo window to answer in: answered No.\n", title.c_str(),
                 text.c_str());
    std::fflush(stderr);
    return false;
}

void end_program_with_alert(AlertSink* alerts, const std::string& title, const std::string& text) {
    if (alerts) {
        alerts->show(title, text);
    }
    // Reached with or without a sink, so a null sink still ends the program.
    end_program();
}
