#pragma once

#include <string>

// One field of this process's /proc/self/status in KiB, such as "VmRSS", "VmHWM" or "VmSize";
// 0 where it cannot be read (no /proc, as on Windows).
long status_kib(const std::string& field);
