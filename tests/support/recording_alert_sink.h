#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/alert.h"

// Records every message and question instead of showing it; safe to use from several threads.
// Questions are answered by the function given to answer_with() (No until then).
class RecordingAlertSink : public AlertSink {
  public:
    struct Alert {
        std::string title;
        std::string text;
        bool question = false;
    };

    void show(const std::string& title, const std::string& text) override;
    // Records the question, then returns what the answering function says for it. The function
    // runs outside the recorder's lock, so it may hold the question as long as it likes.
    bool ask(const std::string& title, const std::string& text) override;
    // Answers later questions with `answer` (called with the question just recorded).
    void answer_with(std::function<bool(const Alert&)> answer);
    std::vector<Alert> alerts() const;
    // The questions among alerts().
    std::vector<Alert> questions() const;

  private:
    mutable std::mutex mutex_;
    std::vector<Alert> alerts_;
    std::function<bool(const Alert&)> answer_;
};
