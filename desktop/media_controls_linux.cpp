/*
 * Gives no media controls on this system: it reports why in one line, ignores the commands and
 * returns nothing.
 */
#include "desktop/media_controls.h"

std::unique_ptr<MediaControls> start_media_controls(
    MediaCommands, std::function<void(const std::string&)> report_line,
    std::function<void(std::function<void()>)>) {
    report_line("No media controls: this build has none for this system");
    return nullptr;
}
