#pragma once

#include <string_view>

#include <cstdio>

// Writes `line` and a line feed to standard output (or where send_lines_to pointed the lines) as
// one piece, then flushes. Lines from several threads never interleave, and nothing is left in a
// buffer when the process ends abruptly. The line is written as printable_line makes it: no
// control or format characters, at most kMaxLineCharacters characters.
void print_line(std::string_view line);

// Makes print_line write to `file` (open for writing, kept open for the rest of the run) instead
// of standard output. For a window program on Windows, whose standard output leads nowhere:
// call it once, first thing in main, before any other thread runs.
void send_lines_to(std::FILE* file);

// Makes print_line write every line to `file` too (open for writing, kept open for the rest of
// the run): the log file beside standard output. Call it once, first thing in main, before any
// other thread runs.
void also_send_lines_to(std::FILE* file);

// Flushes standard output and ends the process at once with exit status 1, cutting every worker
// short: the one way the program ends.
[[noreturn]] void end_program();
