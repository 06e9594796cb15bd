#include "base/output_channel.h"

// A Linux program keeps the standard output it was started with: a terminal, the desktop's
// session log, or the pipe of whoever runs it.
OutputChannel route_output(const std::filesystem::path&) {
    return OutputChannel::inherited;
}
