/*
 * Writes an alert's title and text as two lines to standard error.
 */
#include "app/alert.h"

#include <cstdio>

void ConsoleAlertSink::show(const std::string& title, const std::string& text) {
    std::fprintf(stderr, "%s\n%s\n", title.c_str(), text.c_str());
    std::fflush(stderr);
}
