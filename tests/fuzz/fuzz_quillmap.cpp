// Any bytes as a model and a data document: reading and extraction either give a result or fail
// with one of the library's own errors, never a crash or another exception. The input is split
// at the first NUL byte: before it the model, after it the data; without one, the bytes are the
// data checked against the station directory's model.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "xmlmodel/model.h"

using quillmap::ExtractionError;
using quillmap::Model;
using quillmap::XmlReadError;

namespace {

constexpr std::string_view kStationModel =
    "<stations qm-nest=\"nest\"><station><station_name>+</station_name><genre>+</genre>"
    "<frequency>+</frequency><stream_url>+</stream_url></station></stations>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t split = bytes.find('\0');
    const std::string_view model_text =
        split == std::string_view::npos ? kStationModel : bytes.substr(0, split);
    const std::string_view data_text =
        split == std::string_view::npos ? bytes : bytes.substr(split + 1);
    for (bool simple : {true, false}) {
        try {
            std::istringstream model_stream{std::string(model_text)};
            Model model(model_stream, simple);
            model.load_text(data_text, "http://127.0.0.1:8731/xml.php");
        } catch (const XmlReadError&) {
        } catch (const ExtractionError&) {
        }
    }
    return 0;
}
