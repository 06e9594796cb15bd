#include <sys/mman.h>

#include <cstdint>

#include "base/large_memory.h"

void prefer_large_pages(void* data, std::size_t size) {
    // Transparent huge pages come in 2 MiB; only the aligned whole ones inside the range can be.
    constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t end = (begin + size) & ~(kLargePage - 1);
    if (end > first) {
        // A hint: where the kernel has no such pages (or the setting is off) nothing changes.
        ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    }
}
