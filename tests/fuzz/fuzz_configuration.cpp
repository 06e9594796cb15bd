// Any bytes as configuration.ini: reading it never crashes and either yields entries or fails
// with the reader's error.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include <unistd.h>

#include "settings/config_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = [] {
        char name[] = "/tmp/fuzz-configuration-XXXXXX";
        const int fd = ::mkstemp(name);
        ::close(fd);
        return std::string(name);
    }();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    try {
        read_general_section(path);
    } catch (const std::exception&) {
    }
    return 0;
}
