#pragma once

// The trivial checks' list, shared by the runner's fixture and the GoogleTest program built from
// it: how many there are unless the build says otherwise, and how each is named.
#ifndef CHECK_COUNT
#define CHECK_COUNT 10'000
#endif

namespace bench {
inline constexpr const char* TRIVIAL_NAME_PATTERN = "trivial_%05zu";
}  // namespace bench
