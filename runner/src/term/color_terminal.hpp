#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "model/settings.hpp"
#include "term/output_channel.hpp"
#include "term/terminfo.hpp"

namespace tarnwick::runner {

// The colours a description can show: "colors" when it can set both the foreground and the
// background, 0 otherwise.
std::uint32_t color_count_of(const TerminalDescription& description);

// Standard output driven through a terminal's own control strings. Report bytes pass through
// to the sink unchanged; colours and the attribute reset are expanded from the description.
class ColorTerminal final : public OutputChannel {
  public:
    ColorTerminal(std::unique_ptr<OutputChannel> sink, TerminalDescription description);

    [[nodiscard]] MaybeIoError write(std::string_view bytes) override {
        return sink_->write(bytes);
    }
    [[nodiscard]] MaybeIoError flush() override { return sink_->flush(); }
    [[nodiscard]] IoResult<bool> set_foreground(std::uint32_t color) override;
    [[nodiscard]] IoResult<bool> reset_attributes() override;

    const TerminalDescription& description() const { return description_; }
    std::uint32_t color_count() const { return color_count_; }

  private:
    [[nodiscard]] IoResult<bool> write_expanded(const std::string& capability,
                                                std::optional<std::int32_t> parameter);

    std::unique_ptr<OutputChannel> sink_;
    TerminalDescription description_;
    std::uint32_t color_count_;
};

// The terminal on standard output, when its description loads from the database the run's
// variables name (or the built-in one applies).
std::unique_ptr<ColorTerminal> open_color_terminal(const TerminalVariables& variables);
// A colour-capable terminal on standard output when the terminal's description loads, plain
// standard output otherwise.
std::unique_ptr<OutputChannel> open_output_channel(const TerminalVariables& variables);

}  // namespace tarnwick::runner
