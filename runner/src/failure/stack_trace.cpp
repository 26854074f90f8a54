#include "failure/stack_trace.hpp"

#include <backtrace.h>
#include <cxxabi.h>
#include <unistd.h>
#include <unwind.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/text.hpp"
#include "failure/markers.hpp"

namespace runner {

namespace {

// A short trace looks at no more than this many frames: the failing code is near the top.
constexpr std::size_t SHORT_TRACE_FRAME_LIMIT = 101;
// Addresses take the width of a 64-bit pointer in hexadecimal with its "0x".
constexpr std::size_t ADDRESS_WIDTH = 18;

constexpr std::string_view CLOSING_NOTE =
    "note: Some details are omitted, run with `BACKTRACE=full` for a verbose backtrace.\n";

bool is_identifier_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

void pad_left(std::string& out, std::string_view text, std::size_t width) {
    if (text.size() < width) {
        out.append(width - text.size(), ' ');
    }
    out.append(text);
}

void append_decimal(std::string& out, std::uint64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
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
    TraceWriter(NoticeSink& sink, TraceMode mode, std::optional<std::string_view> cwd)
        : sink_(sink), full_(mode == TraceMode::FullTrace), mode_(mode), cwd_(cwd) {}

    IoStatus run(FrameSource& frames) {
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

    IoStatus examine(std::uintptr_t ip, const TraceSymbol& symbol) {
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

    IoStatus print_entry(std::uintptr_t ip, const TraceSymbol* symbol) {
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
                append_decimal(text, omitted_);
                text += omitted_ == 1 ? " frame ...]\n" : " frames ...]\n";
            }
            first_gap_ = false;
            omitted_ = 0;
        }
        std::string index;
        append_decimal(index, printed_);
        pad_left(text, index, 4);
        text += ": ";
        if (full_) {
            char digits[2 + 16];
            digits[0] = '0';
            digits[1] = 'x';
            const auto end = std::to_chars(digits + 2, digits + sizeof digits, ip, 16).ptr;
            pad_left(text, std::string_view(digits, static_cast<std::size_t>(end - digits)),
                     ADDRESS_WIDTH);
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
            append_decimal(text, symbol->line);
            if (symbol->column != 0) {
                text += ':';
                append_decimal(text, symbol->column);
            }
            text += '\n';
        }
        ++printed_;
        return sink_.write(text);
    }

    NoticeSink& sink_;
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

void ignore_trace_error(void* /*data*/, const char* /*message*/, int /*errnum*/) {
    // A trace is best-effort: what cannot be resolved shows as unknown.
}

// Created at the first trace, so that a process that never fails never reads its own debug
// information; kept for the rest of the process, since every later trace needs it again.
backtrace_state* trace_state() {
    static backtrace_state* const state =
        backtrace_create_state(nullptr, /*threaded=*/1, &ignore_trace_error, nullptr);
    return state;
}

struct FrameCollection {
    std::vector<std::uintptr_t>* ips;
    std::size_t limit;
};

_Unwind_Reason_Code collect_frame(_Unwind_Context* context, void* data) {
    auto* collection = static_cast<FrameCollection*>(data);
    if (collection->ips->size() >= collection->limit) {
        return _URC_END_OF_STACK;
    }
    collection->ips->push_back(static_cast<std::uintptr_t>(_Unwind_GetIP(context)));
    return _URC_NO_REASON;
}

int add_debug_symbol(void* data, std::uintptr_t /*pc*/, const char* filename, int lineno,
                     const char* function) {
    TraceSymbol symbol;
    if (function != nullptr) {
        symbol.name = function;
    }
    if (filename != nullptr) {
        symbol.file = filename;
    }
    symbol.line = lineno > 0 ? static_cast<std::uint32_t>(lineno) : 0;
    static_cast<std::vector<TraceSymbol>*>(data)->push_back(std::move(symbol));
    return 0;
}

void add_table_symbol(void* data, std::uintptr_t /*pc*/, const char* name, std::uintptr_t,
                      std::uintptr_t) {
    if (name != nullptr) {
        static_cast<std::vector<TraceSymbol>*>(data)->push_back(TraceSymbol{name, {}, 0, 0});
    }
}

// The calling thread's stack, resolved through the program's own debug information, with the
// symbol table as the fallback for code compiled without it.
class ThreadFrames final : public FrameSource {
  public:
    explicit ThreadFrames(std::size_t limit) {
        FrameCollection collection{&ips_, limit};
        _Unwind_Backtrace(&collect_frame, &collection);
    }

    std::optional<std::uintptr_t> next_frame() override {
        if (next_ < ips_.size()) {
            return ips_[next_++];
        }
        return std::nullopt;
    }

    std::vector<TraceSymbol> resolve(std::uintptr_t address) override {
        std::vector<TraceSymbol> symbols;
        backtrace_state* state = trace_state();
        if (state == nullptr) {
            return symbols;
        }
        backtrace_pcinfo(state, address, &add_debug_symbol, &ignore_trace_error, &symbols);
        const bool nothing_found =
            symbols.empty() || (symbols.size() == 1 && !symbols[0].name && !symbols[0].file);
        if (nothing_found) {
            symbols.clear();
            backtrace_syminfo(state, address, &add_table_symbol, &ignore_trace_error, &symbols);
        } else if (!symbols.back().name) {
            // The frame's own function is the outermost symbol. Its debug entry can leave the
            // name to a separate declaration (replaced operator new is one such), which the
            // symbol table still knows.
            std::vector<TraceSymbol> table;
            backtrace_syminfo(state, address, &add_table_symbol, &ignore_trace_error, &table);
            if (!table.empty()) {
                symbols.back().name = std::move(table.front().name);
            }
        }
        return symbols;
    }

    std::optional<std::string> function_name(std::uintptr_t address) override {
        backtrace_state* state = trace_state();
        if (state == nullptr) {
            return std::nullopt;
        }
        std::vector<TraceSymbol> table;
        backtrace_syminfo(state, address, &add_table_symbol, &ignore_trace_error, &table);
        if (table.empty()) {
            return std::nullopt;
        }
        return std::move(table.front().name);
    }

  private:
    std::vector<std::uintptr_t> ips_;
    std::size_t next_ = 0;
};

}  // namespace

IoStatus write_trace(NoticeSink& sink, TraceMode mode, std::optional<std::string_view> cwd,
                     FrameSource& frames) {
    return TraceWriter(sink, mode, cwd).run(frames);
}

IoStatus write_stack_trace(NoticeSink& sink, TraceMode mode) {
    const std::optional<std::string> cwd = current_directory();
    ThreadFrames frames(mode == TraceMode::FullTrace ? std::numeric_limits<std::size_t>::max()
                                                     : SHORT_TRACE_FRAME_LIMIT);
    return write_trace(sink, mode, cwd ? std::optional<std::string_view>(*cwd) : std::nullopt,
                       frames);
}

std::string short_function_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    std::size_t i = 0;
    std::size_t angle_depth = 0;
    // Where the function's own qualified name starts in `out`: a template function's demangled
    // name begins with its return type, which the short form leaves out.
    std::size_t name_start = 0;
    bool parameters_seen = false;
    const auto at = [&](std::string_view text) { return name.substr(i).starts_with(text); };
    const auto take_group = [&](char open, char close, bool keep) {
        std::size_t depth = 0;
        do {
            const char c = name[i++];
            if (keep) {
                out += c;
            }
            if (c == open) {
                ++depth;
            } else if (c == close) {
                --depth;
            }
        } while (i < name.size() && depth > 0);
    };

    while (i < name.size()) {
        if (at(" [clone ")) {
            break;
        }
        const char c = name[i];
        if (at("operator") && (i == 0 || !is_identifier_char(name[i - 1])) &&
            (i + 8 == name.size() || !is_identifier_char(name[i + 8]))) {
            out += "operator";
            i += 8;
            if (at("()") || at("[]")) {
                out += name.substr(i, 2);
                i += 2;
            } else if (at(" ")) {
                // new, delete and conversions: the operator's name runs up to its parameters.
                while (i < name.size() && name[i] != '(') {
                    out += name[i++];
                }
            } else {
                while (i < name.size() && std::strchr("+-*/%^&|~!=<>,", name[i]) != nullptr) {
                    out += name[i++];
                }
                if (at(" <")) {
                    ++i;  // "operator< <T>": the space only keeps the two apart
                }
            }
            continue;
        }
        if (c == '(') {
            if (at("(anonymous namespace)")) {
                out += "(anonymous namespace)";
                i += 21;
            } else if (angle_depth > 0) {
                take_group('(', ')', true);
            } else {
                take_group('(', ')', false);
                // Qualifiers of the function itself (const, &, noexcept) up to the next scope.
                while (i < name.size() && !at("::") && !at(" [clone ")) {
                    ++i;
                }
                if (!parameters_seen) {
                    out.erase(0, name_start);
                    parameters_seen = true;
                }
            }
            continue;
        }
        if (c == '{') {
            take_group('{', '}', true);  // {lambda(int)#1}: its parameters name it
            continue;
        }
        if (c == '<') {
            ++angle_depth;
        } else if (c == '>' && angle_depth > 0) {
            --angle_depth;
        }
        out += c;
        ++i;
        if (c == ' ' && angle_depth == 0 && !parameters_seen) {
            name_start = out.size();
        }
    }
    return out;
}

std::string name_for_display(std::string_view raw, TraceMode mode) {
    if (raw.starts_with("_Z")) {
        const std::string mangled(raw);
        int status = 0;
        char* demangled = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
        if (demangled != nullptr && status == 0) {
            std::string name(demangled);
            std::free(demangled);
            return mode == TraceMode::FullTrace ? name : short_function_name(name);
        }
        std::free(demangled);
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

}  // namespace runner
