#pragma once

#include <cstddef>

// Asks the system to back the whole pages of [data, data + size), memory about to be written
// from one end to the other (an input read whole, a directory built in place), with large
// pages where it can: tens of thousands of page faults become a few dozen. Only a hint: the
// memory is the same either way, and systems without the hint (Windows) ignore it.
void prefer_large_pages(void* data, std::size_t size);
