// Any bytes as a state file: decoding never crashes, a decoded result stays within the size
// bound however its texts are shared through the memo, and whatever decodes survives a round
// trip through the encoder unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings/state_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto decoded = decode_state_file(bytes);
    if (!decoded)
        return 0;
    std::size_t total = 0;
    for (const auto& [key, value] : *decoded) {
        total += key.size();
        if (const auto* text = std::get_if<std::string>(&value))
            total += text->size();
    }
    if (total > kStateFileMaxDecodedBytes)
        std::abort();
    for (std::string_view line_end : {"\n", "\r\n"}) {
        auto again = decode_state_file(encode_state_file(*decoded, line_end));
        if (!again || *again != *decoded)
            std::abort();
    }
    return 0;
}
