/*
 * Finds how long a WAV file plays by reading its headers only: it checks the 12-byte RIFF/WAVE
 * header, then walks the chunks in turn. It takes the byte rate from the fmt chunk and divides the
 * data chunk's size by it; the samples are never read.
 */
#include "control/spoken_length.h"

#include <cstdint>
#include <fstream>
#include <string>

namespace {

// Casting each byte to unsigned char first keeps a byte of 0x80 or more from sign-extending into
// the higher bits of the result.
std::uint32_t little_endian(const char* bytes) {
    const auto byte = [&](int i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]));
    };
    return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

}  // namespace

std::optional<std::chrono::milliseconds> spoken_length(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    char riff[12];
    if (!in.read(riff, sizeof riff) || std::string(riff, 4) != "RIFF" ||
        std::string(riff + 8, 4) != "WAVE") {
        return std::nullopt;
    }
    // The chunks in turn; only the header is read, never the samples.
    std::uint32_t byte_rate = 0;
    char header[8];
    while (in.read(header, sizeof header)) {
        const std::string id(header, 4);
        const std::uint32_t size = little_endian(header + 4);
        if (id == "fmt ") {
            char format[16];
            if (size < sizeof format || !in.read(format, sizeof format)) {
                return std::nullopt;
            }
            // The byte rate sits at offset 8 of the fmt chunk's body.
            byte_rate = little_endian(format + 8);
            // A chunk of odd size is followed by one pad byte, so a fmt chunk of size 17 skips 1 +
            // 1 bytes here.
            in.seekg(size - sizeof format + (size & 1), std::ios::cur);
        } else if (id == "data") {
            // A data chunk before any fmt chunk, or a byte rate of zero, gives nothing rather than
            // a division by zero.
            if (byte_rate == 0) {
                return std::nullopt;
            }
            // In 64 bits, since size * 1000 passes 32 bits; rounded up: 1 byte at 88200 bytes a
            // second gives (1000 + 88199) / 88200 = 1 ms.
            const std::uint64_t milliseconds =
                (std::uint64_t{size} * 1000 + byte_rate - 1) / byte_rate;
            return std::chrono::milliseconds(milliseconds);
        } else {
            in.seekg(size + (size & 1), std::ios::cur);
        }
    }
    // The file ended before any data chunk.
    return std::nullopt;
}
