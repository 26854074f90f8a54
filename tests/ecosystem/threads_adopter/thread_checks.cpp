// Threads started every common way, each printing through std::cout, and one failing an
// assertion: everything they print belongs in the capture of the check that started them.
#include <pthread.h>

#include <iostream>
#include <thread>

#include "tarnwick/runner/assert.hpp"
#include "tarnwick/runner/check.hpp"

namespace {

void* print_from_pthread(void*) {
    std::cout << "in the pthread\n";
    return nullptr;
}

}  // namespace

TARNWICK_CHECK(std_thread_prints) {
    std::cout << "before\n";
    std::thread([] { std::cout << "in the std::thread\n"; }).join();
    std::cout << "after\n";
}

TARNWICK_CHECK(pthread_prints) {
    pthread_t thread{};
    TARNWICK_ASSERT_EQ(pthread_create(&thread, nullptr, print_from_pthread, nullptr), 0);
    TARNWICK_ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

TARNWICK_CHECK(nested_threads_print) {
    std::thread([] {
        std::cout << "outer\n";
        std::thread([] { std::cout << "inner\n"; }).join();
    }).join();
}

TARNWICK_CHECK(thread_assertion_fails) {
    std::thread([] {
        std::cout << "the thread asserts\n";
        TARNWICK_ASSERT_EQ(1 + 1, 3);
    }).join();
}
