/*
 * Measures peak memory on Linux through /proc. The constructor returns unused heap memory to the
 * system with malloc_trim, writes 5 to clear_refs to reset VmHWM, and then records VmRSS as
 * start_. growth() reads VmHWM and subtracts that start. Under a sanitizer, or when the reset
 * cannot be written, start_ stays empty and growth() reports nothing.
 */
#include "tests/xmlmodel/peak_memory.h"

#include <malloc.h>

#include <fstream>
#include <string>

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// A "Vm...:   123 kB" line of /proc/self/status, in bytes.
std::optional<std::size_t> status_bytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field + ":")) {
            // stoull skips the leading spaces and stops at " kB"; for example "VmRSS:   123 kB"
            // gives 123 × 1024 = 125952.
            return std::stoull(line.substr(field.size() + 1)) * 1024;
        }
    }
    return std::nullopt;
}

}  // namespace

PeakMemory::PeakMemory() {
    if (kSanitized) {
        return;
    }
    // Freed memory still resident would be reused unseen.
    malloc_trim(0);
    // Writing 5 resets VmHWM to the present VmRSS.
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.close();
    // If the reset fails, start_ stays empty, because a peak left over from before the reset would
    // overstate the growth.
    if (!clear) {
        return;
    }
    start_ = status_bytes("VmRSS");
}

std::optional<std::size_t> PeakMemory::growth() const {
    if (!start_) {
        return std::nullopt;
    }
    const std::optional<std::size_t> peak = status_bytes("VmHWM");
    if (!peak) {
        return std::nullopt;
    }
    // A peak at or below the start gives 0 rather than wrapping around in unsigned subtraction.
    return *peak > *start_ ? *peak - *start_ : 0;
}
