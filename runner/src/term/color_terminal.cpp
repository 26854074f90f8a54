/*
 * Turns colour requests into the control strings of the loaded description and sends them down the
 * same sink as the report's text, so the two keep their order. Setting a colour and resetting both
 * look up a capability, expand it and write the result; false means nothing suitable was
 * available, while an error means expansion or writing failed. The opening functions choose
 * between this channel and plain output.
 */
#include "term/color_terminal.hpp"

#include <array>
#include <utility>

#include "tarnwick/runner/render.hpp"
#include "term/param_string.hpp"
#include "term/terminal_database.hpp"

namespace tarnwick::runner {

std::uint32_t color_count_of(const TerminalDescription& description) {
    if (description.string_capability("setaf") == nullptr ||
        description.string_capability("setab") == nullptr) {
        return 0;
    }
    return description.number("colors").value_or(0);
}

// The count is read from the member, not the parameter, which has been moved from by then. This
// relies on description_ being declared before color_count_.
ColorTerminal::ColorTerminal(std::unique_ptr<OutputChannel> sink, TerminalDescription description)
    : sink_(std::move(sink)),
      description_(std::move(description)),
      color_count_(color_count_of(description_)) {}

IoResult<bool> ColorTerminal::set_foreground(std::uint32_t color) {
    // A bright colour the terminal lacks is shown in its dim form.
    if (color >= 8 && color < 16 && color >= color_count_) {
        // With 8 colours, 9 becomes 1; with 16 or more it stays 9. With 4 colours, 13 becomes 5
        // and is still turned down below.
        color -= 8;
    }
    const std::string* setaf = description_.string_capability("setaf");
    if (color >= color_count_ || setaf == nullptr) {
        return false;
    }
    return write_expanded(*setaf, static_cast<std::int32_t>(color));
}

IoResult<bool> ColorTerminal::reset_attributes() {
    // The first capability present decides, even if its expansion then fails. Without parameters,
    // "sgr" expands with zeros, which asks for no attributes; "op" restores only the default
    // colours.
    for (const char* name : {"sgr0", "sgr", "op"}) {
        if (const std::string* capability = description_.string_capability(name)) {
            return write_expanded(*capability, std::nullopt);
        }
    }
    return false;
}

IoResult<bool> ColorTerminal::write_expanded(const std::string& capability,
                                             std::optional<std::int32_t> parameter) {
    std::array<std::int32_t, 1> parameters{parameter.value_or(0)};
    const Expansion expansion = expand_capability(
        capability, std::span<const std::int32_t>(parameters.data(), parameter ? 1 : 0));
    // Expansion finishes before anything is written, so a bad template leaves no partial control
    // string on the terminal.
    if (expansion.error) {
        return IoError::custom(IoErrorKind::InvalidData, quoted(*expansion.error));
    }
    if (MaybeIoError status = sink_->write(expansion.bytes)) {
        return std::move(*status);
    }
    return true;
}

std::unique_ptr<ColorTerminal> open_color_terminal(const TerminalVariables& variables) {
    std::optional<TerminalDescription> description =
        load_terminal_description(TerminalEnvironment::from(variables));
    if (!description) {
        return nullptr;
    }
    return std::make_unique<ColorTerminal>(plain_stdout_channel(), std::move(*description));
}

std::unique_ptr<OutputChannel> open_output_channel(const TerminalVariables& variables) {
    // A description that cannot set colours still yields this channel; its colour count is 0, so
    // set_foreground reports false.
    if (std::unique_ptr<ColorTerminal> terminal = open_color_terminal(variables)) {
        return terminal;
    }
    return plain_stdout_channel();
}

}  // namespace tarnwick::runner
