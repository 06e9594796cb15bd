#pragma once

#include <cstddef>
#include <optional>

// Measures how far the process's peak resident memory rises over a stretch of a test.
class PeakMemory {
  public:
    // Starts the measurement: hands freed memory back to the system and resets the peak to what
    // is resident now.
    PeakMemory();

    // How far the peak rose above what was resident at the start, in bytes; nothing where it
    // cannot be measured (no /proc, or a sanitizer's allocator, whose figures mean other things).
    std::optional<std::size_t> growth() const;

  private:
    std::optional<std::size_t> start_;
};
