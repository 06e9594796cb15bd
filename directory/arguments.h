#pragma once

// The program's command-line arguments, program name first, as UTF-8 text. On Windows the
// narrow argv is in the ANSI code page, which loses every letter outside it: the arguments are
// taken from the wide command line there. One implementation per system.

#include <string>
#include <vector>

std::vector<std::string> utf8_arguments(int argc, char** argv);
