#pragma once

#include <string>

// One field of this process's /proc/self/status in KiB, such as "VmRSS", "VmHWM" or "VmSize";
// 0 where it cannot be read (no /proc, as on Windows).
long status_kib(const std::string& field);

// Starts the kernel's count of this process's peak resident memory (VmHWM) afresh; does
// nothing where there is no /proc.
void reset_peak_memory();
