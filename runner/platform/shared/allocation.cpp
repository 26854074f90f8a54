#include <algorithm>
#include <cstdlib>
#include <new>

#include "base/sanitizers.hpp"
#include "failure/out_of_memory.hpp"

// The global allocation functions are replaced so that a failed allocation is reported with its
// size (a new-handler never learns it). New-handlers are still honoured; when none is left, the
// throwing forms report and abort instead of throwing, and the non-throwing forms return null.
// Sanitizer runtimes bring allocation functions of their own, which stay in charge there.
//
// Every replacement is weak, so that a program with allocation functions of its own links and
// keeps them. The other forms reach the basic ones as the standard library's defaults do (array
// to single, sized and non-throwing deletes to the plain delete, non-throwing new to the
// throwing one), so that a program that replaces only the basic pair gets it everywhere.
#if !defined(TARNWICK_SANITIZER_RUNTIME)

namespace {

// Set while a non-throwing form asks the throwing one, which then throws instead of reporting.
constinit thread_local bool t_null_on_failure = false;

void* try_allocate(std::size_t size, std::size_t alignment) {
    if (size == 0) {
        size = 1;
    }
    if (alignment <= alignof(std::max_align_t)) {
        return std::malloc(size);
    }
    void* memory = nullptr;
    return posix_memalign(&memory, alignment, size) == 0 ? memory : nullptr;
}

void* allocate_or_report(std::size_t size, std::size_t alignment) {
    for (;;) {
        if (void* memory = try_allocate(size, alignment)) {
            return memory;
        }
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) {
            if (t_null_on_failure) {
                throw std::bad_alloc();
            }
            tarnwick::runner::report_allocation_failure(size);
        }
        handler();
    }
}

template <class Allocate>
void* null_on_failure(Allocate allocate) noexcept {
    t_null_on_failure = true;
    void* memory = nullptr;
    try {
        memory = allocate();
    } catch (...) {
        memory = nullptr;
    }
    t_null_on_failure = false;
    return memory;
}

std::size_t alignment_of(std::align_val_t alignment) {
    return std::max(static_cast<std::size_t>(alignment), sizeof(void*));
}

}  // namespace

[[gnu::weak]] void* operator new(std::size_t size) {
    return allocate_or_report(size, 0);
}
[[gnu::weak]] void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocate_or_report(size, alignment_of(alignment));
}
[[gnu::weak]] void* operator new[](std::size_t size) {
    return ::operator new(size);
}
[[gnu::weak]] void* operator new[](std::size_t size, std::align_val_t alignment) {
    return ::operator new(size, alignment);
}
[[gnu::weak]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return null_on_failure([size] { return ::operator new(size); });
}
[[gnu::weak]] void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return null_on_failure([size] { return ::operator new[](size); });
}
[[gnu::weak]] void* operator new(std::size_t size, std::align_val_t alignment,
                                 const std::nothrow_t&) noexcept {
    return null_on_failure([=] { return ::operator new(size, alignment); });
}
[[gnu::weak]] void* operator new[](std::size_t size, std::align_val_t alignment,
                                   const std::nothrow_t&) noexcept {
    return null_on_failure([=] { return ::operator new[](size, alignment); });
}

// <new> declares the sized forms only to a compiler that has sized deallocation on, which clang
// leaves off by default; defined here all the same, for programs built with it on.
#if !defined(__cpp_sized_deallocation)
void operator delete(void* memory, std::size_t size) noexcept;
void operator delete[](void* memory, std::size_t size) noexcept;
void operator delete(void* memory, std::size_t size, std::align_val_t alignment) noexcept;
void operator delete[](void* memory, std::size_t size, std::align_val_t alignment) noexcept;
#endif

[[gnu::weak]] void operator delete(void* memory) noexcept {
    std::free(memory);
}
[[gnu::weak]] void operator delete(void* memory, std::align_val_t) noexcept {
    std::free(memory);
}
[[gnu::weak]] void operator delete[](void* memory) noexcept {
    ::operator delete(memory);
}
[[gnu::weak]] void operator delete(void* memory, std::size_t) noexcept {
    ::operator delete(memory);
}
[[gnu::weak]] void operator delete[](void* memory, std::size_t) noexcept {
    ::operator delete[](memory);
}
[[gnu::weak]] void operator delete(void* memory, const std::nothrow_t&) noexcept {
    ::operator delete(memory);
}
[[gnu::weak]] void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    ::operator delete[](memory);
}
[[gnu::weak]] void operator delete[](void* memory, std::align_val_t alignment) noexcept {
    ::operator delete(memory, alignment);
}
[[gnu::weak]] void operator delete(void* memory, std::size_t, std::align_val_t alignment) noexcept {
    ::operator delete(memory, alignment);
}
[[gnu::weak]] void operator delete[](void* memory, std::size_t,
                                     std::align_val_t alignment) noexcept {
    ::operator delete[](memory, alignment);
}
[[gnu::weak]] void operator delete(void* memory, std::align_val_t alignment,
                                   const std::nothrow_t&) noexcept {
    ::operator delete(memory, alignment);
}
[[gnu::weak]] void operator delete[](void* memory, std::align_val_t alignment,
                                     const std::nothrow_t&) noexcept {
    ::operator delete[](memory, alignment);
}

#endif
