#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::runner {

// One function whose code covers a frame's address. A frame whose code was inlined from other
// functions has one symbol per function, innermost first.
struct TraceSymbol {
    std::optional<std::string> name;  // as the debug information or symbol table has it
    std::optional<std::string> file;
    std::uint32_t line = 0;    // 0: unknown
    std::uint32_t column = 0;  // 0: unknown
};

// The frames of a stack, innermost first. Split from the trace writer so that the trimming
// can be exercised with made-up stacks.
class FrameSource {
  public:
    virtual ~FrameSource() = default;
    // The next frame's instruction address; nothing after the outermost frame.
    virtual std::optional<std::uintptr_t> next_frame() = 0;
    // The symbols covering `address`; empty when nothing is known about it.
    virtual std::vector<TraceSymbol> resolve(std::uintptr_t address) = 0;
    // The name of the function whose own code holds `address` (never one inlined into it), from
    // the symbol table alone; absent when that is not known. When present, `resolve` gives the
    // address at least that function as a named symbol. Far cheaper than `resolve`, which reads
    // the debug information of the address's whole unit.
    virtual std::optional<std::string> function_name(std::uintptr_t /*address*/) {
        return std::nullopt;
    }
};

}  // namespace tarnwick::runner
