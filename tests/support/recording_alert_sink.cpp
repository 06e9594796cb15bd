#include "tests/support/recording_alert_sink.h"

void RecordingAlertSink::show(const std::string& title, const std::string& text) {
    std::lock_guard lock(mutex_);
    alerts_.push_back({title, text});
}

std::vector<RecordingAlertSink::Alert> RecordingAlertSink::alerts() const {
    std::lock_guard lock(mutex_);
    return alerts_;
}
