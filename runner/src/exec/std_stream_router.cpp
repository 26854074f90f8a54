// Linked into a program only through the renamed stream set-up below, so only into programs
// with a unit that includes <iostream>.

#include <cstddef>
#include <iostream>
#include <iterator>
#include <new>
#include <streambuf>
#include <string_view>

#include "base/capture.hpp"
#include "exec/std_streams.hpp"

namespace runner {

namespace {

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

void route(std::ostream& stream) {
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

void route_all() {
    route(std::cout);
    route(std::cerr);
    route(std::clog);
}

}  // namespace

}  // namespace runner

// The runner's link options rename every call of the standard library's stream set-up
// (std::ios_base::Init::Init(), which each unit including <iostream> makes during its static
// initialisation) to the second of these, which does the set-up and registers the router; the
// first is the set-up itself under the linker's name for it.
extern "C" void original_stream_setup(std::ios_base::Init* self) __asm__(
    "__real__ZNSt8ios_base4InitC1Ev");
extern "C" void renamed_stream_setup(std::ios_base::Init* self) __asm__(
    "__wrap__ZNSt8ios_base4InitC1Ev");

extern "C" void renamed_stream_setup(std::ios_base::Init* self) {
    original_stream_setup(self);
    runner::register_standard_stream_router(&runner::route_all);
}
