#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "base/alert.h"

// Records every message instead of showing it; safe to use from several threads.
class RecordingAlertSink : public AlertSink {
  public:
    struct Alert {
        std::string title;
        std::string text;
    };

    void show(const std::string& title, const std::string& text) override;
    std::vector<Alert> alerts() const;

  private:
    mutable std::mutex mutex_;
    std::vector<Alert> alerts_;
};
