/*
 * Implements the alert sink by storing every message and question under one mutex; alerts() and
 * questions() hand out copies, so a caller never holds a reference into the list.
 */
#include "tests/support/recording_alert_sink.h"

void RecordingAlertSink::show(const std::string& title, const std::string& text) {
    std::lock_guard lock(mutex_);
    alerts_.push_back({title, text});
}

// The answering function is copied under the lock and called after it is released, so it may call
// alerts() without deadlock; without a function the answer is false.
bool RecordingAlertSink::ask(const std::string& title, const std::string& text) {
    const Alert question{title, text, true};
    std::function<bool(const Alert&)> answer;
    {
        std::lock_guard lock(mutex_);
        alerts_.push_back(question);
        answer = answer_;
    }
    return answer && answer(question);
}

void RecordingAlertSink::answer_with(std::function<bool(const Alert&)> answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
}

std::vector<RecordingAlertSink::Alert> RecordingAlertSink::alerts() const {
    std::lock_guard lock(mutex_);
    return alerts_;
}

std::vector<RecordingAlertSink::Alert> RecordingAlertSink::questions() const {
    std::lock_guard lock(mutex_);
    std::vector<Alert> found;
    for (const Alert& alert : alerts_) {
        if (alert.question)
            found.push_back(alert);
    }
    return found;
}
