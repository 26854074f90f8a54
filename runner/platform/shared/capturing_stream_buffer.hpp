#pragma once

// The stream buffer both platforms put on std::cout, std::cerr and std::clog, and the swap that
// puts it there. Only a platform unit includes this.

#include <cstddef>
#include <iterator>
#include <new>
#include <ostream>
#include <streambuf>
#include <string_view>

#include "base/capture.hpp"

namespace tarnwick::runner::platform::shared {

// A stream buffer with no buffer of its own, so that every write reaches it at once and a
// thread's text never waits in a buffer another thread would flush: a capturing thread's text
// goes to its capture buffer, any other thread's to the stream's original buffer, which keeps
// its own buffering and its order with C stdio.
class CapturingStreamBuffer final : public std::streambuf {
  public:
    explicit CapturingStreamBuffer(std::streambuf* original) : original_(original) {}

  protected:
    std::streamsize xsputn(const char* text, std::streamsize size) override {
        if (CaptureBuffer* buffer = thread_capture_buffer()) {
            buffer->append(std::string_view(text, static_cast<std::size_t>(size)));
            return size;
        }
        return original_->sputn(text, size);
    }

    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            return traits_type::not_eof(c);
        }
        const char character = traits_type::to_char_type(c);
        if (CaptureBuffer* buffer = thread_capture_buffer()) {
            buffer->append(std::string_view(&character, 1));
            return c;
        }
        return original_->sputc(character);
    }

    int sync() override {
        if (thread_capture_buffer() != nullptr) {
            return 0;
        }
        return original_->pubsync();
    }

  private:
    std::streambuf* const original_;
};

inline void route(std::ostream& stream) {
    std::streambuf* const original = stream.rdbuf();
    // A stream its program silenced by taking its buffer away stays silent.
    if (original == nullptr) {
        return;
    }
    // Never destroyed: the streams are flushed at exit, after every object made here would be.
    // Static storage rather than the heap, so that the buffers stay reachable (and are no leak)
    // even once a program puts its own buffer back on the stream.
    alignas(CapturingStreamBuffer) static unsigned char storage[3][sizeof(CapturingStreamBuffer)];
    static std::size_t used = 0;
    if (used == std::size(storage)) {
        return;
    }
    auto* routed = new (storage[used++]) CapturingStreamBuffer(original);
    const std::ios_base::iostate state = stream.rdstate();
    stream.rdbuf(routed);
    stream.clear(state);
}

}  // namespace tarnwick::runner::platform::shared
