#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/byte_sink.hpp"
#include "base/io_error.hpp"
#include "failure/frame_source.hpp"
#include "failure/trace_mode.hpp"

namespace tarnwick::runner {

// Writes a trace in `mode` (ShortTrace or FullTrace) from `frames`. `cwd` shortens paths in
// short traces; absent when the working directory is unknown. Stops at the first write error.
[[nodiscard]] MaybeIoError write_trace(ByteSink& sink, TraceMode mode,
                                       std::optional<std::string_view> cwd, FrameSource& frames);

// A trace of the calling thread. Debug information is loaded at the first call.
[[nodiscard]] MaybeIoError write_stack_trace(ByteSink& sink, TraceMode mode);

// A symbol name as a trace entry shows it in `mode`.
std::string name_for_display(std::string_view raw, TraceMode mode);

// A source path as a location line shows it in `mode`.
std::string path_for_display(std::string_view path, TraceMode mode,
                             std::optional<std::string_view> cwd);

}  // namespace tarnwick::runner
