// The standard streams on the portable platform: std::cout, std::cerr and std::clog get a
// stream buffer of the runner's own, swapped in with rdbuf(), which sends a capturing thread's
// text to its capture buffer and everything else to the stream's original buffer.

#include <cstddef>
#include <iostream>
#include <iterator>
#include <mutex>
#include <new>
#include <streambuf>
#include <string_view>

#include "base/capture.hpp"
#include "platform/platform.hpp"

namespace tarnwick::runner::platform {

namespace {

// No buffer of its own, so that every write reaches it at once and a thread's text never waits
// in a buffer another thread would flush.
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

void route(std::ostream& stream) {
    std::streambuf* const original = stream.rdbuf();
    // A stream its program silenced by taking its buffer away stays silent.
    if (original == nullptr) {
        return;
    }
    // Never destroyed: the streams are flushed at exit, after every object made here would be.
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

}  // namespace

void route_standard_streams() {
    static std::once_flag routed;
    std::call_once(routed, [] {
        route(std::cout);
        route(std::cerr);
        route(std::clog);
    });
}

}  // namespace tarnwick::runner::platform
