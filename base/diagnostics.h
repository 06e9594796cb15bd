#pragma once

#include <string_view>

// Writes `line` and a line feed to standard output as one piece, then flushes. Lines from
// several threads never interleave, and nothing is left in a buffer when the process ends
// abruptly.
void print_line(std::string_view line);

// Flushes standard output and ends the process at once with exit status 1, cutting every worker
// short: the one way the program ends.
[[noreturn]] void end_program();
