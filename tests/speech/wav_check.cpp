/*
 * Parses a WAV file by the fixed offsets of the canonical 44-byte header, reading every field as
 * little-endian. It checks that the chunk sizes, PCM format and block and byte rates agree with
 * each other and with the file's length. The bytes after the header are decoded as 16-bit samples.
 */
#include "tests/speech/wav_check.h"

#include <algorithm>
#include <cstdlib>

namespace {

std::uint32_t u32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    // Builds the value from the highest byte down: bytes 0x44 0xAC 0x00 0x00 give 0xAC44, which is
    // 44100.
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

std::uint16_t u16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

}  // namespace

WavCheck check_wav(const std::string& bytes) {
    WavCheck check;
    // Anything too short or with the wrong tags returns the defaults: not consistent, all fields
    // zero, no samples.
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 ||
        bytes.compare(8, 8, "WAVEfmt ") != 0 || bytes.compare(36, 4, "data") != 0) {
        return check;
    }
    check.channels = u16(bytes, 22);
    check.sample_rate = static_cast<int>(u32(bytes, 24));
    check.bits_per_sample = u16(bytes, 34);
    const std::uint32_t data_size = u32(bytes, 40);
    // Mono 16-bit gives a block of 1 * 16 / 8 = 2 bytes, so the byte rate at offset 28 must be
    // 22050 * 2 = 44100.
    const int block = check.channels * check.bits_per_sample / 8;
    check.consistent = u32(bytes, 4) == bytes.size() - 8 && u32(bytes, 16) == 16 &&
                       u16(bytes, 20) == 1 && data_size == bytes.size() - 44 &&
                       u16(bytes, 32) == block &&
                       u32(bytes, 28) == static_cast<std::uint32_t>(check.sample_rate * block);
    // Samples are read as 16-bit whatever bits_per_sample says; an odd trailing byte is ignored.
    for (std::size_t at = 44; at + 1 < bytes.size(); at += 2) {
        check.samples.push_back(static_cast<std::int16_t>(u16(bytes, at)));
    }
    return check;
}

int peak(const std::vector<std::int16_t>& samples) {
    int largest = 0;
    for (std::int16_t sample : samples) {
        // Taking abs on an int keeps -32768 from overflowing, since it has no positive 16-bit
        // counterpart.
        largest = std::max(largest, std::abs(static_cast<int>(sample)));
    }
    return largest;
}
