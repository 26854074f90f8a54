#include "failure/thread_frames.hpp"

#include <backtrace.h>
#include <unwind.h>

#include <utility>

namespace tarnwick::runner {

namespace {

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

std::unique_ptr<FrameSource> thread_frames(std::size_t limit) {
    return std::make_unique<ThreadFrames>(limit);
}

}  // namespace tarnwick::runner
