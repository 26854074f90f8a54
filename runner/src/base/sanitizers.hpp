#pragma once

// Which sanitizer runtime the build links in. GCC says so with __SANITIZE_*__ macros, clang
// through __has_feature; the code asks these names instead.
#if defined(__SANITIZE_ADDRESS__)
#define TARNWICK_ADDRESS_SANITIZER 1
#endif
#if defined(__SANITIZE_THREAD__)
#define TARNWICK_THREAD_SANITIZER 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) && !defined(TARNWICK_ADDRESS_SANITIZER)
#define TARNWICK_ADDRESS_SANITIZER 1
#endif
#if __has_feature(thread_sanitizer) && !defined(TARNWICK_THREAD_SANITIZER)
#define TARNWICK_THREAD_SANITIZER 1
#endif
#if __has_feature(memory_sanitizer)
#define TARNWICK_MEMORY_SANITIZER 1
#endif
#endif

// A sanitizer runtime brings its own allocator and fault handlers, which stay in charge.
#if defined(TARNWICK_ADDRESS_SANITIZER) || defined(TARNWICK_THREAD_SANITIZER) || \
    defined(TARNWICK_MEMORY_SANITIZER)
#define TARNWICK_SANITIZER_RUNTIME 1
#endif
