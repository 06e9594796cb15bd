#include "base/large_memory.h"

void prefer_large_pages(void*, std::size_t) {
    // Large pages on Windows need a privilege and memory of their own; the hint is not needed.
}
