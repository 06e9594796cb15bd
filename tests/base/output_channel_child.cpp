// A window program (no console of its own) that routes its output as the remote does, then
// writes `count` (argument 1, default 3) numbered lines as the remote writes its lines. Its exit
// code is 10 plus the OutputChannel it got.
#include <string>

#include "base/diagnostics.h"
#include "base/output_channel.h"
#include "base/program_directory.h"

int main(int argc, char** argv) {
    const OutputChannel channel = route_output(program_directory());
    const int count = argc > 1 ? std::stoi(argv[1]) : 3;
    for (int i = 1; i <= count; ++i) {
        print_line("line " + std::to_string(i));
    }
    return 10 + static_cast<int>(channel);
}
