// The program's own pthread_create, linked only into dynamic programs (CMakeLists.txt beside it
// says how). Exported from the program, it stands in front of the C library's for every caller
// in the process: the program, the shared C++ library's std::thread, and shared libraries built
// without the runner, linked or loaded with dlopen. So every thread started while a check runs
// is followed, whatever code starts it.
//
// A fully static program must not have it: the C library's pthread_create is then linked into
// the program itself, and there is no next definition to find.

#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>

#include "thread_start.hpp"

// A sanitizer runtime linked into the program itself (clang's) defines pthread_create only
// weakly, as another name of its interceptor, so this definition takes the name from it. The
// interceptor is then reached by its own name: a thread started past it would be unknown to the
// sanitizer, which neither scans its stack for leaks nor sees it start. The name changed with
// clang 17.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the runtime's name, not ours to choose.
extern "C" int __interceptor_pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*),
                                            void*) __attribute__((weak));
// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" int ___interceptor_pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*),
                                             void*) __attribute__((weak));

namespace {

tarnwick::runner::platform::linux_gnu::ThreadCreate find_next_pthread_create() {
    if (___interceptor_pthread_create != nullptr) {
        return &___interceptor_pthread_create;
    }
    if (__interceptor_pthread_create != nullptr) {
        return &__interceptor_pthread_create;
    }
    return reinterpret_cast<tarnwick::runner::platform::linux_gnu::ThreadCreate>(
        dlsym(RTLD_NEXT, "pthread_create"));
}

// The definition that this one stands in front of: the C library's, or a sanitizer's (a shared
// sanitizer runtime comes before the C library, so the next definition is its interceptor).
int next_pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*routine)(void*),
                        void* arg) {
    static const tarnwick::runner::platform::linux_gnu::ThreadCreate next =
        find_next_pthread_create();
    if (next == nullptr) {
        return EAGAIN;
    }
    return next(thread, attr, routine, arg);
}

}  // namespace

// Named by the linker script that adds this unit, so that the linker takes it even when a
// library linked earlier, such as a sanitizer's runtime, already defines pthread_create.
extern "C" const char tarnwick_runner_interposer = 0;

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                              void* (*routine)(void*), void* arg) noexcept {
    return tarnwick::runner::platform::linux_gnu::start_followed_thread(&next_pthread_create,
                                                                        thread, attr, routine, arg);
}
