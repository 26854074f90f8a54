/*
 * Decides how often a failing check runs again and trims what its failed runs leave behind. The
 * count comes from the environment variable or else the build settings, and a check's own mark can
 * replace it unless the variable set it. Trimming keeps the start and end of long output, cutting
 * at line breaks where it can, and moves the recorded stream offsets to match the shortened text.
 */
#include "model/retries.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "base/here.hpp"
#include "base/number.hpp"

namespace tarnwick::runner {

namespace {

// In UTF-8, each byte of a character after its first has the bits 10 at the top.
bool continues_character(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

}  // namespace

VariableResult<unsigned> resolve_retries(const BuildSettings& build, const Environment& env) {
    if (const std::optional<std::string> text = env.text(env::TARNWICK_RETRIES)) {
        // Digits only: the number rule's leading "+" is no part of a count.
        const std::optional<std::uint64_t> count =
            !text->empty() && text->front() != '+' ? decimal_u64(*text) : std::nullopt;
        if (!count || *count > MAX_RETRIES) {
            return refused_value(
                env::TARNWICK_RETRIES, *text,
                "expected a whole number of runs from 0 to " + std::to_string(MAX_RETRIES), here());
        }
        return static_cast<unsigned>(*count);
    }
    if (build.retries > MAX_RETRIES) {
        // A build written by hand: tarnwick_runner_settings() refuses such a count itself.
        return MalformedVariable{"the program's build sets " + std::to_string(build.retries) +
                                     " retries, more than the most, " + std::to_string(MAX_RETRIES),
                                 here(), /*composed=*/true};
    }
    return build.retries;
}

// With head and tail both 4, the 12 bytes "ab", "cdefgh", "ij" on three lines keep "ab" and "ij":
// the head ends after the first break, at 3, the tail starts after the second, at 10, and the line
// between reports 7 bytes left out.
std::string keep_head_and_tail(std::string_view bytes, std::size_t head, std::size_t tail) {
    if (bytes.size() <= head + tail) {
        return std::string(bytes);
    }
    std::size_t head_end = head;
    if (const std::size_t line = bytes.substr(0, head).rfind('\n');
        line != std::string_view::npos) {
        head_end = line + 1;
    } else {
        // The index is in range, since the input is longer than head plus tail. Stepping back
        // drops a character the cut would split.
        while (head_end > 0 && continues_character(bytes[head_end])) {
            --head_end;
        }
    }
    std::size_t tail_begin = bytes.size() - tail;
    const std::string_view tail_window = bytes.substr(tail_begin);
    // A break that is the window's last byte is passed over, as starting after it would leave no
    // tail.
    if (const std::size_t line = tail_window.find('\n');
        line != std::string_view::npos && line + 1 < tail_window.size()) {
        tail_begin += line + 1;
    } else {
        while (tail_begin < bytes.size() && continues_character(bytes[tail_begin])) {
            ++tail_begin;
        }
    }
    std::string kept(bytes.substr(0, head_end));
    // This added break is not part of the input, so the count below leaves it out.
    if (!kept.empty() && kept.back() != '\n') {
        kept += '\n';
    }
    kept += "[... " + std::to_string(tail_begin - head_end) + " bytes left out ...]\n";
    kept += bytes.substr(tail_begin);
    return kept;
}

void bound_attempt_output(FailedAttempt& attempt) {
    // The notice runs to the end of what the check printed, and is kept the same way.
    if (attempt.notice && attempt.notice->text.size() > ATTEMPT_OUTPUT_HEAD + ATTEMPT_OUTPUT_TAIL) {
        attempt.notice->text =
            keep_head_and_tail(attempt.notice->text, ATTEMPT_OUTPUT_HEAD, ATTEMPT_OUTPUT_TAIL);
    }
    const std::string_view output = attempt.output.view();
    if (output.size() <= ATTEMPT_OUTPUT_HEAD + ATTEMPT_OUTPUT_TAIL) {
        return;
    }
    if (!attempt.child_streams) {
        attempt.output = keep_head_and_tail(output, ATTEMPT_OUTPUT_HEAD, ATTEMPT_OUTPUT_TAIL);
        return;
    }
    // The child's standard output, then the line heading its standard error, then that.
    const ChildStreams& streams = *attempt.child_streams;
    const std::string_view out_bytes = streams.standard_output(output);
    const std::string_view err_bytes = streams.standard_error(output);
    // The heading is whatever lies between the two streams, so the subtraction relies on them not
    // overlapping.
    const std::string_view heading =
        output.substr(out_bytes.size(), output.size() - err_bytes.size() - out_bytes.size());
    // Each stream has its own allowance: one of 64 KiB or less stays whole even though the output
    // together is longer.
    std::string out = keep_head_and_tail(out_bytes, ATTEMPT_OUTPUT_HEAD, ATTEMPT_OUTPUT_TAIL);
    ChildStreams kept{out.size(), 0};
    out += heading;
    kept.stderr_begin = out.size();
    out += keep_head_and_tail(err_bytes, ATTEMPT_OUTPUT_HEAD, ATTEMPT_OUTPUT_TAIL);
    // Replaced only now, because the pieces above were read from the old output.
    attempt.output = out;
    attempt.child_streams = kept;
}

unsigned check_retries(unsigned program, bool from_environment, const CheckMarks& marks) {
    if (from_environment || marks.retries < 0) {
        return program;
    }
    // A mark above the maximum is lowered, not refused as resolve_retries does: 500 gives 100. A
    // mark of 0 turns retries off for the check.
    return std::min(static_cast<unsigned>(marks.retries), MAX_RETRIES);
}

}  // namespace tarnwick::runner
