#pragma once

#include <map>
#include <optional>
#include <string>

// Changes environment variables of this process and puts every one back as it was when the
// object goes. Not for use while other threads read the environment.
class ScopedEnvironment {
  public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    // Sets `name` to `value`.
    void set(const std::string& name, const std::string& value);
    // Removes `name`.
    void unset(const std::string& name);

  private:
    void remember(const std::string& name);

    std::map<std::string, std::optional<std::string>> saved_;
};
