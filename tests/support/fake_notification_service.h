#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A desktop notification service for tests: owns org.freedesktop.Notifications on the bus at
// `bus_address` and records every Notify call, answering each with a new id. Serves from a
// thread and main context of its own until it goes.
class FakeNotificationService {
  public:
    struct Notice {
        std::string app_name;
        std::uint32_t replaces_id = 0;
        std::string summary;
        std::string body;
        std::chrono::steady_clock::time_point received;
    };

    // Returns once the name is owned. Throws std::runtime_error when it cannot be.
    explicit FakeNotificationService(const std::string& bus_address);
    ~FakeNotificationService();
    FakeNotificationService(const FakeNotificationService&) = delete;
    FakeNotificationService& operator=(const FakeNotificationService&) = delete;

    std::vector<Notice> notices() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
    std::thread server_;
};
