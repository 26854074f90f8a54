#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace runner {

bool is_valid_utf8(std::string_view bytes);
// Each invalid UTF-8 sequence becomes U+FFFD, as a standard lossy conversion does.
std::string utf8_lossy(std::string_view bytes);

// An environment variable counts as set when it is present and its value is valid UTF-8.
std::optional<std::string> env_text(const char* name);
// On/off variables are on for any value other than exactly "0".
bool env_flag_on(const char* name);

}  // namespace runner
