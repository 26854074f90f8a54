#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/byte_sink.hpp"
#include "base/io_error.hpp"

namespace tarnwick::runner {

// Where a report writes: standard output, possibly through a colour-capable terminal. Its
// bytes go out through `write`; a channel may hold them until `flush`.
class OutputChannel : public ByteSink {
  public:
    [[nodiscard]] virtual MaybeIoError flush() = 0;
    // Colour primitives; a channel without a terminal description writes nothing and reports
    // false.
    [[nodiscard]] virtual IoResult<bool> set_foreground(std::uint32_t color) {
        (void)color;
        return false;
    }
    [[nodiscard]] virtual IoResult<bool> reset_attributes() { return false; }
};

// Terminal colour numbers the reports use.
inline constexpr std::uint32_t COLOR_RED = 1;
inline constexpr std::uint32_t COLOR_GREEN = 2;
inline constexpr std::uint32_t COLOR_YELLOW = 3;
inline constexpr std::uint32_t COLOR_CYAN = 6;

// Plain standard output (descriptor 1).
std::unique_ptr<OutputChannel> plain_stdout_channel();

// Standard output for a report that is one document (JSON lines, JUnit XML). The report keeps
// where descriptor 1 leads on a descriptor of its own, and descriptor 1 is pointed at standard
// error: what checks write straight to it (printf, write(1, ...), a process they start) lands
// beside the document, never inside it. Plain standard output when the descriptors cannot be
// moved.
std::unique_ptr<OutputChannel> document_stdout_channel();

// Undoes what document_stdout_channel did to the descriptors, for a program that goes on after
// its run: descriptor 1 leads where standard output led before, and the report's own descriptor
// is closed. Does nothing when the descriptors were never moved.
void restore_standard_output();

// A coloured write: with the colour flag set, the foreground colour, the text and the attribute
// reset; the text alone otherwise. Flushes afterwards, as every report write does.
[[nodiscard]] MaybeIoError write_colored(OutputChannel& out, bool color, std::string_view text,
                                         std::uint32_t color_number);
// A plain write followed by a flush.
[[nodiscard]] MaybeIoError write_plain(OutputChannel& out, std::string_view text);

}  // namespace tarnwick::runner
