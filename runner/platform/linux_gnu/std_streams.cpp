#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <new>
#include <ostream>
#include <streambuf>
#include <string_view>

#include "platform/platform.hpp"
#include "shared/capturing_stream_buffer.hpp"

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
        shared::route(standard_out);
        shared::route(standard_err);
        shared::route(standard_log);
    });
}

}  // namespace tarnwick::runner::platform
