#include "desktop/media_controls.h"

// The media hot keys come with the tray icon's work; until then Windows has no media controls.
std::unique_ptr<MediaControls> start_media_controls(
    MediaCommands, std::function<void(const std::string&)> report_line,
    std::function<void(std::function<void()>)>) {
    report_line("No desktop media controls on this system yet");
    return nullptr;
}
