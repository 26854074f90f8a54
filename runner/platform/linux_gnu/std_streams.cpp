#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <new>
#include <ostream>
#include <streambuf>
#include <string_view>

#include "base/capture.hpp"
#include "platform/platform.hpp"

// No <iostream> here: in some versions of the C++ library that header makes every unit that
// includes it build the streams, which would link their code into every program.

// The standard streams and their set-up, present only in a program that links them for its own
// use (a dynamic program always has them, in the shared C++ library). Null otherwise.
extern std::ostream standard_out __asm__("_ZSt4cout") __attribute__((weak));
extern std::ostream standard_err __asm__("_ZSt4cerr") __attribute__((weak));
extern std::ostream standard_log __asm__("_ZSt4clog") __attribute__((weak));
extern "C" void stream_setup(std::ios_base::Init* self) __asm__("_ZNSt8ios_base4InitC1Ev")
    __attribute__((weak));
extern "C" void stream_teardown(std::ios_base::Init* self) __asm__("_ZNSt8ios_base4InitD1Ev")
    __attribute__((weak));

// What the routing below takes from the C++ library (a stream buffer's base, the locale it
// holds, a stream's state) is reached the same way, so that this unit never pulls that code in
// by itself. Where the set-up above is present it links all of it; where it is not, the routing
// is never called. The names cover what GCC and clang emit at every optimisation level.
__asm__(R"(
    .weak _ZNSt6localeC1Ev
    .weak _ZNSt6localeD1Ev
    .weak _ZNKSt9basic_iosIcSt11char_traitsIcEE5rdbufEv
    .weak _ZNKSt9basic_iosIcSt11char_traitsIcEE7rdstateEv
    .weak _ZNSt9basic_iosIcSt11char_traitsIcEE5clearESt12_Ios_Iostate
    .weak _ZNSt9basic_iosIcSt11char_traitsIcEE5rdbufEPSt15basic_streambufIcS1_E
    .weak _ZTISt15basic_streambufIcSt11char_traitsIcEE
    .weak _ZTVSt15basic_streambufIcSt11char_traitsIcEE
    .weak _ZNSt15basic_streambufIcSt11char_traitsIcEEC2Ev
    .weak _ZNSt15basic_streambufIcSt11char_traitsIcEED2Ev
    .weak _ZNSt15basic_streambufIcSt11char_traitsIcEE5imbueERKSt6locale
    .weak _ZNSt15basic_streambufIcSt11char_traitsIcEE5sputcEc
    .weak _ZNSt15basic_streambufIcSt11char_traitsIcEE5sputnEPKcl
    .weak _ZNSt15basic_streambufIcSt11char_traitsIcEE5uflowEv
    .weak _ZNSt15basic_streambufIcSt11char_traitsIcEE6setbufEPcl
    .weak _ZNSt15basic_streambufIcSt11char_traitsIcEE6xsgetnEPcl
    .weak _ZNSt15basic_streambufIcSt11char_traitsIcEE7pubsyncEv
    .weak _ZNSt15basic_streambufIcSt11char_traitsIcEE7seekoffElSt12_Ios_SeekdirSt13_Ios_Openmode
    .weak _ZNSt15basic_streambufIcSt11char_traitsIcEE7seekposESt4fposI11__mbstate_tESt13_Ios_Openmode
    .weak _ZNSt15basic_streambufIcSt11char_traitsIcEE9pbackfailEi
    .weak _ZNSt15basic_streambufIcSt11char_traitsIcEE9showmanycEv
    .weak _ZNSt15basic_streambufIcSt11char_traitsIcEE9underflowEv
)");

namespace tarnwick::runner::platform {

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

// Holds the streams built for as long as the program runs: a program whose own units never
// built them (the C++ library builds them, or nobody has yet) must not find them unbuilt. Given
// back at exit, so that the last holder still flushes them.
alignas(std::ios_base::Init) unsigned char g_stream_hold[sizeof(std::ios_base::Init)];

void release_streams() {
    stream_teardown(reinterpret_cast<std::ios_base::Init*>(g_stream_hold));
}

}  // namespace

void route_standard_streams() {
    static std::once_flag routed;
    std::call_once(routed, [] {
        if (&standard_out == nullptr || &standard_err == nullptr || &standard_log == nullptr ||
            stream_setup == nullptr || stream_teardown == nullptr) {
            return;
        }
        stream_setup(reinterpret_cast<std::ios_base::Init*>(g_stream_hold));
        (void)std::atexit(&release_streams);
        route(standard_out);
        route(standard_err);
        route(standard_log);
    });
}

}  // namespace tarnwick::runner::platform
