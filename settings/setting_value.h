#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>

// One settings value: a text, an integer (only `voice_number` is one in practice) or a truth
// value (the state file's "I01"/"I00").
using SettingValue = std::variant<std::string, std::int64_t, bool>;
using SettingsMap = std::map<std::string, SettingValue>;

// The value as text: integers in decimal, truth values as "1" or "0".
std::string setting_text(const SettingValue& value);
