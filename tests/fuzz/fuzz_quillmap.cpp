// Any bytes as a model and a data document: reading and extraction either give a result or fail
// with one of the library's own errors, never a crash or another exception, and never hold more
// heap than a small multiple of the input. The input is split at the first NUL byte: before it
// the model, after it the data; without one, the bytes are the data checked against the station
// directory's model.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "xmlmodel/model.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/allocator_interface.h>
#define WAVELARK_HEAP_HOOKS 1
#endif
#endif

using quillmap::ExtractionError;
using quillmap::Model;
using quillmap::XmlReadError;

namespace {

constexpr std::string_view kStationModel =
    "<stations qm-nest=\"nest\"><station><station_name>+</station_name><genre>+</genre>"
    "<frequency>+</frequency><stream_url>+</stream_url></station></stations>";

// The heap one input may hold at its peak: a multiple of its size, plus room for what the
// entity limits let a short document expand to (kEntityAmplificationFreeBytes, for the model and
// for the data, each held in a reader's buffer and in the result).
constexpr std::size_t kHeapPerInputByte = 64;
constexpr std::size_t kHeapFloor = std::size_t{16} << 20;

#ifdef WAVELARK_HEAP_HOOKS
// Live heap bytes and their peak, from the sanitizer's allocation hooks (libFuzzer runs the
// target on one thread).
std::size_t live_bytes = 0;
std::size_t peak_bytes = 0;

void on_malloc(const volatile void*, std::size_t size) {
    live_bytes += size;
    if (live_bytes > peak_bytes) {
        peak_bytes = live_bytes;
    }
}

void on_free(const volatile void* pointer) {
    live_bytes -= __sanitizer_get_allocated_size(const_cast<const void*>(pointer));
}

const bool hooks_installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
#endif

void read_and_extract(std::string_view model_text, std::string_view data_text) {
    for (bool simple : {true, false}) {
        try {
            std::istringstream model_stream{std::string(model_text)};
            Model model(model_stream, simple);
            model.load_text(data_text, "http://127.0.0.1:8731/xml.php");
        } catch (const XmlReadError&) {
        } catch (const ExtractionError&) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t split = bytes.find('\0');
    const std::string_view model_text =
        split == std::string_view::npos ? kStationModel : bytes.substr(0, split);
    const std::string_view data_text =
        split == std::string_view::npos ? bytes : bytes.substr(split + 1);
#ifdef WAVELARK_HEAP_HOOKS
    const std::size_t start = live_bytes;
    peak_bytes = live_bytes;
#endif
    read_and_extract(model_text, data_text);
#ifdef WAVELARK_HEAP_HOOKS
    const std::size_t allowed = kHeapPerInputByte * (size + kStationModel.size()) + kHeapFloor;
    if (hooks_installed && peak_bytes - start > allowed) {
        std::fprintf(stderr, "%zu input bytes held %zu heap bytes at the peak (allowed %zu)\n",
                     size, peak_bytes - start, allowed);
        std::abort();
    }
#endif
    return 0;
}
