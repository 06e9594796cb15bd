// Any bytes as a state file: decoding never crashes, and whatever decodes survives a round trip
// through the encoder unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings/state_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto decoded = decode_state_file(bytes);
    if (!decoded)
        return 0;
    for (std::string_view line_end : {"\n", "\r\n"}) {
        auto again = decode_state_file(encode_state_file(*decoded, line_end));
        if (!again || *again != *decoded)
            std::abort();
    }
    return 0;
}
