#pragma once

#include <cstddef>
#include <cstdint>

// The entry libFuzzer's driver calls with each generated input; every target defines it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
