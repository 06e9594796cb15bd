/*
 * Builds 16-bit mono PCM WAV files in memory and measures how long a WAV file plays. encode_wav
 * writes a 44-byte header and then the samples, all little-endian through put_u16 and put_u32.
 * wav_play_length walks a file's chunks, keeping the fmt chunk's byte rate until the data chunk's
 * size can be divided by it.
 */
#include "speech/wav_file.h"

#include <fstream>

namespace {

void put_u16(std::string& out, std::uint16_t value) {
    out += static_cast<char>(value & 0xff);
    out += static_cast<char>(value >> 8);
}

void put_u32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out += static_cast<char>((value >> shift) & 0xff);
    }
}

std::uint32_t little_endian(const char* bytes) {
    const auto byte = [&](int i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]));
    };
    return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

}  // namespace

std::string encode_wav(std::span<const std::int16_t> samples, int sample_rate) {
    constexpr std::uint16_t kChannels = 1;
    constexpr std::uint16_t kBytesPerSample = 2;
    const auto data_size = static_cast<std::uint32_t>(samples.size() * kBytesPerSample);
    const auto rate = static_cast<std::uint32_t>(sample_rate);

    std::string out;
    out.reserve(44 + data_size);
    out += "RIFF";
    // The RIFF size counts everything after its first 8 bytes: the 36 header bytes that follow,
    // plus the samples.
    put_u32(out, 36 + data_size);
    out += "WAVE";
    out += "fmt ";
    put_u32(out, 16);
    put_u16(out, 1);  // PCM
    put_u16(out, kChannels);
    put_u32(out, rate);
    // Byte rate, e.g. 22,050 Hz times 2 bytes per sample is 44,100 bytes a second.
    put_u32(out, rate * kChannels * kBytesPerSample);
    put_u16(out, kChannels * kBytesPerSample);
    put_u16(out, kBytesPerSample * 8);
    out += "data";
    put_u32(out, data_size);
    for (std::int16_t sample : samples) {
        put_u16(out, static_cast<std::uint16_t>(sample));
    }
    return out;
}

std::optional<std::chrono::milliseconds> wav_play_length(const std::filesystem::path& file) {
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
            byte_rate = little_endian(format + 8);
            // Skips the fmt chunk's bytes past the 16 already read, plus the pad byte that follows
            // an odd-sized chunk.
            in.seekg(size - sizeof format + (size & 1), std::ios::cur);
        } else if (id == "data") {
            if (byte_rate == 0) {
                return std::nullopt;
            }
            const std::uint64_t milliseconds =
                (std::uint64_t{size} * 1000 + byte_rate - 1) / byte_rate;
            return std::chrono::milliseconds(milliseconds);
        } else {
            in.seekg(size + (size & 1), std::ios::cur);
        }
    }
    // The file ended, or a read failed, before any data chunk.
    return std::nullopt;
}
