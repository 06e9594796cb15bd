#include "tests/xmlmodel/peak_memory.h"

// Windows has no resettable peak of the working set: the memory figure is not measured there.
PeakMemory::PeakMemory() = default;

std::optional<std::size_t> PeakMemory::growth() const {
    return std::nullopt;
}
