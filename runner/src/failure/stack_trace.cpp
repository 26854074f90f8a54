#include "failure/stack_trace.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "base/text.hpp"
#include "failure/function_name.hpp"
#include "failure/markers.hpp"
#include "failure/thread_frames.hpp"
#include "platform/platform.hpp"

namespace tarnwick::runner {

namespace {

// A short trace looks at no more than this many frames: the failing code is near the top.
constexpr std::size_t SHORT_TRACE_FRAME_LIMIT = 101;
// Addresses take the width of a 64-bit pointer in hexadecimal with its "0x".
constexpr std::size_t ADDRESS_WIDTH = 18;

// Naming the frames reads the program's debug information, which takes tens of KiB of stack: more
// than a thread may have (16 KiB is enough to start one). So the names are looked up and the
// trace written on a helper thread with this much stack, while the failing thread waits.
constexpr std::size_t TRACE_STACK_SIZE = std::size_t{1} << 20;

constexpr std::string_view CLOSING_NOTE =
    "note: Some details are omitted, run with `BACKTRACE=full` for a verbose backtrace.\n";

void pad_left(std::string& out, std::string_view text, std::size_t width) {
    if (text.size() < width) {
        out.append(width - text.size(), ' ');
    }
    out.append(text);
}

std::optional<std::string> current_directory() {
    std::string buffer(256, '\0');
    for (;;) {
        if (getcwd(buffer.data(), buffer.size()) != nullptr) {
            buffer.resize(std::strlen(buffer.c_str()));
            return buffer;
        }
        if (errno != ERANGE) {
            return std::nullopt;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// Walks the counters of one trace and writes its entries.
class TraceWriter {
  public:
    TraceWriter(ByteSink& sink, TraceMode mode, std::optional<std::string_view> cwd)
        : sink_(sink), full_(mode == TraceMode::FullTrace), mode_(mode), cwd_(cwd) {}

    [[nodiscard]] MaybeIoError run(FrameSource& frames) {
        frames_ = &frames;
        if (auto error = sink_.write("stack backtrace:\n")) {
            return error;
        }
        printing_ = full_;
        std::size_t walked = 0;
        while (const auto ip = frames.next_frame()) {
            if (!full_ && walked >= SHORT_TRACE_FRAME_LIMIT) {
                break;
            }
            ++walked;
            if (!full_ && *ip == 0) {
                continue;
            }
            // The return address points past the call; the call itself is one byte earlier.
            const std::uintptr_t address = *ip == 0 ? 0 : *ip - 1;
            if (!printing_ && can_pass_unread(frames, address)) {
                passed_.push_back(address);
                continue;
            }
            const std::vector<TraceSymbol> symbols = frames.resolve(address);
            if (symbols.empty()) {
                if (printing_) {
                    if (auto error = print_entry(*ip, nullptr)) {
                        return error;
                    }
                }
                continue;
            }
            for (const TraceSymbol& symbol : symbols) {
                if (auto error = examine(*ip, symbol)) {
                    return error;
                }
            }
        }
        if (!full_) {
            return sink_.write(CLOSING_NOTE);
        }
        return {};
    }

  private:
    // Outside the printed stretch of a short trace a frame matters only if it is the end
    // marker, and the marker is a real frame of its own, so the symbol table tells. Reading the
    // debug information of every unit the failure machinery and the runner span would make the
    // first trace of a process many times slower.
    bool can_pass_unread(FrameSource& frames, std::uintptr_t address) const {
        if (full_) {
            return false;
        }
        const std::optional<std::string> name = frames.function_name(address);
        return name && is_valid_utf8(*name) &&
               name->find(END_MARKER_TEXT) == std::string_view::npos;
    }

    // The symbols a frame passed unread would have added to the omitted count.
    std::size_t count_passed_symbols() {
        std::size_t count = 0;
        for (const std::uintptr_t address : passed_) {
            for (const TraceSymbol& symbol : frames_->resolve(address)) {
                if (symbol.name && is_valid_utf8(*symbol.name)) {
                    ++count;
                }
            }
        }
        passed_.clear();
        return count;
    }

    [[nodiscard]] MaybeIoError examine(std::uintptr_t ip, const TraceSymbol& symbol) {
        if (!full_ && symbol.name && is_valid_utf8(*symbol.name)) {
            const std::string_view name = *symbol.name;
            if (name.find(END_MARKER_TEXT) != std::string_view::npos) {
                printing_ = true;
                return {};
            }
            if (printing_ && name.find(BEGIN_MARKER_TEXT) != std::string_view::npos) {
                printing_ = false;
                return {};
            }
            if (!printing_) {
                ++omitted_;
                return {};
            }
        } else if (!printing_) {
            // Nothing is known to tell where it belongs, so it is not counted either.
            return {};
        }
        return print_entry(ip, &symbol);
    }

    [[nodiscard]] MaybeIoError print_entry(std::uintptr_t ip, const TraceSymbol* symbol) {
        std::string text;
        // A frame passed unread has a name of its own, so it makes a gap by itself; its symbols
        // are counted only where the gap is shown, which is never the first one.
        if (omitted_ != 0 || !passed_.empty()) {
            if (!first_gap_) {
                omitted_ += count_passed_symbols();
            }
            passed_.clear();
            // The first gap is the failure machinery itself, which nobody needs to hear about.
            if (!first_gap_) {
                text += "      [... omitted ";
                text += IntegerText(omitted_).view();
                text += omitted_ == 1 ? " frame ...]\n" : " frames ...]\n";
            }
            first_gap_ = false;
            omitted_ = 0;
        }
        pad_left(text, IntegerText(printed_).view(), 4);
        text += ": ";
        if (full_) {
            pad_left(text, "0x" + std::string(IntegerText(ip, 16).view()), ADDRESS_WIDTH);
            text += " - ";
        }
        if (symbol != nullptr && symbol->name) {
            text += name_for_display(*symbol->name, mode_);
        } else {
            text += "<unknown>";
        }
        text += '\n';
        if (symbol != nullptr && symbol->file && symbol->line != 0) {
            if (full_) {
                text.append(ADDRESS_WIDTH, ' ');
            }
            text += "             at ";
            text += path_for_display(*symbol->file, mode_, cwd_);
            text += ':';
            text += IntegerText(symbol->line).view();
            if (symbol->column != 0) {
                text += ':';
                text += IntegerText(symbol->column).view();
            }
            text += '\n';
        }
        ++printed_;
        return sink_.write(text);
    }

    ByteSink& sink_;
    FrameSource* frames_ = nullptr;
    std::vector<std::uintptr_t> passed_;
    const bool full_;
    const TraceMode mode_;
    const std::optional<std::string_view> cwd_;
    bool printing_ = false;
    bool first_gap_ = true;
    std::size_t omitted_ = 0;
    std::size_t printed_ = 0;
};

}  // namespace

MaybeIoError write_trace(ByteSink& sink, TraceMode mode, std::optional<std::string_view> cwd,
                         FrameSource& frames) {
    return TraceWriter(sink, mode, cwd).run(frames);
}

namespace {

struct TraceJob {
    ByteSink& sink;
    TraceMode mode;
    std::optional<std::string_view> cwd;
    FrameSource& frames;
    MaybeIoError status{};

    void run() { status = write_trace(sink, mode, cwd, frames); }
};

void* run_trace_job(void* job) {
    static_cast<TraceJob*>(job)->run();
    return nullptr;
}

// Runs the job on a helper thread with a stack of its own, or here when no thread can be had.
void run_on_trace_stack(TraceJob& job) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        job.run();
        return;
    }
    pthread_t helper;
    const bool started = pthread_attr_setstacksize(&attr, TRACE_STACK_SIZE) == 0 &&
                         pthread_create(&helper, &attr, &run_trace_job, &job) == 0;
    pthread_attr_destroy(&attr);
    if (started) {
        pthread_join(helper, nullptr);
    } else {
        job.run();
    }
}

}  // namespace

MaybeIoError write_stack_trace(ByteSink& sink, TraceMode mode) {
    const std::optional<std::string> cwd = current_directory();
    // The walk is of this thread's stack, so it happens here; only the naming moves.
    const std::unique_ptr<FrameSource> frames =
        thread_frames(mode == TraceMode::FullTrace ? std::numeric_limits<std::size_t>::max()
                                                   : SHORT_TRACE_FRAME_LIMIT);
    TraceJob job{sink, mode, cwd ? std::optional<std::string_view>(*cwd) : std::nullopt, *frames};
    run_on_trace_stack(job);
    return job.status;
}

std::string name_for_display(std::string_view raw, TraceMode mode) {
    if (raw.starts_with("_Z")) {
        if (std::optional<std::string> name = platform::demangle(std::string(raw).c_str())) {
            return mode == TraceMode::FullTrace ? *name : short_function_name(*name);
        }
    }
    return utf8_lossy(raw);
}

std::string path_for_display(std::string_view path, TraceMode mode,
                             std::optional<std::string_view> cwd) {
    if (mode == TraceMode::ShortTrace && cwd && path.starts_with('/')) {
        std::string_view dir = *cwd;
        while (!dir.empty() && dir.back() == '/') {
            dir.remove_suffix(1);
        }
        if (path.size() > dir.size() + 1 && path.starts_with(dir) && path[dir.size()] == '/') {
            const std::string_view rest = path.substr(dir.size() + 1);
            if (is_valid_utf8(rest)) {
                return "./" + std::string(rest);
            }
        }
    }
    return utf8_lossy(path);
}

}  // namespace tarnwick::runner
