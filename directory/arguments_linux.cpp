/*
 * On Linux argv is passed through unchanged and taken to be UTF-8 already.
 */
#include "directory/arguments.h"

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}
