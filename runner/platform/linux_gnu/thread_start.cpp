#include "thread_start.hpp"

#include <cerrno>
#include <functional>
#include <memory>
#include <new>
#include <thread>
#include <utility>

#include "base/capture.hpp"
#include "exec/thread_start.hpp"
#include "platform/platform.hpp"

// The link renames every call of pthread_create to __wrap_pthread_create (and std::thread's
// start likewise, below); __real_pthread_create is the system's own, or the next interposer's
// (the program's own pthread_create in a dynamic program, or a sanitizer's), which thus still
// sees every thread.
extern "C" int real_pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                                   void* (*routine)(void*), void* arg) asm("__real_pthread_create");

namespace tarnwick::runner::platform {

namespace {

// Set while this thread hands a thread that needs no following to the system: one already
// prepared (std::thread's start calls pthread_create in turn, and a dynamic program's own
// pthread_create sits behind the renamed one) or one of the runner's own.
thread_local bool t_prepared_start = false;

struct RawStart {
    void* (*routine)(void*);
    void* arg;
    ThreadInheritance inherited;
    void* result = nullptr;
};

void call_raw_routine(void* raw) {
    auto* start = static_cast<RawStart*>(raw);
    start->result = start->routine(start->arg);
}

void* raw_thread_main(void* raw) {
    const std::unique_ptr<RawStart> start(static_cast<RawStart*>(raw));
    run_followed_thread(std::move(start->inherited), &call_raw_routine, start.get());
    return start->result;
}

// std::thread's own start routine ends the process when anything unwinds out of it, so the
// boundary goes inside it, around the thread's callable.
class PreparedState final : public std::thread::_State {
  public:
    PreparedState(std::thread::_State_ptr inner, ThreadInheritance inherited)
        : inner_(std::move(inner)), inherited_(std::move(inherited)) {}

    void _M_run() override { run_followed_thread(std::move(inherited_), &run_inner, this); }

  private:
    static void run_inner(void* self) {
        auto& state = *static_cast<PreparedState*>(self);
        state.inner_->_M_run();
        // The callable's captures go while the thread still prints into the capture.
        state.inner_.reset();
    }

    std::thread::_State_ptr inner_;
    ThreadInheritance inherited_;
};

class PreparedStartScope {
  public:
    PreparedStartScope() { t_prepared_start = true; }
    PreparedStartScope(const PreparedStartScope&) = delete;
    PreparedStartScope& operator=(const PreparedStartScope&) = delete;
    ~PreparedStartScope() { t_prepared_start = false; }
};

}  // namespace

int start_runner_thread(pthread_t* thread, const pthread_attr_t* attr, void* (*routine)(void*),
                        void* arg) {
    const PreparedStartScope scope;
    return real_pthread_create(thread, attr, routine, arg);
}

std::thread start_followed_thread(std::function<void()> body) {
    // Every thread the program starts is followed (the wraps below).
    return std::thread(std::move(body));
}

namespace linux_gnu {

int start_followed_thread(ThreadCreate create, pthread_t* thread, const pthread_attr_t* attr,
                          void* (*routine)(void*), void* arg) {
    if (t_prepared_start) {
        return create(thread, attr, routine, arg);
    }
    auto* start = new (std::nothrow) RawStart{routine, arg, inheritance_for_new_thread()};
    if (start == nullptr) {
        return EAGAIN;
    }
    int rc = 0;
    {
        const PreparedStartScope scope;
        rc = create(thread, attr, &raw_thread_main, start);
    }
    if (rc != 0) {
        delete start;
    }
    return rc;
}

}  // namespace linux_gnu

}  // namespace tarnwick::runner::platform

extern "C" int wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                                   void* (*routine)(void*), void* arg) asm("__wrap_pthread_create");

int wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*routine)(void*),
                        void* arg) {
    return tarnwick::runner::platform::linux_gnu::start_followed_thread(&real_pthread_create,
                                                                        thread, attr, routine, arg);
}

// std::thread::_M_start_thread(_State_ptr, void (*)()), which std::thread, std::jthread and
// std::async all start through from the program's own code. A program that links the C++ runtime
// as a shared library starts its threads inside that library, out of the link's reach, so the
// thread is prepared here.
extern "C" void
real_start_thread(std::thread* self, std::thread::_State_ptr state, void (*depend)()) asm(
    "__real__ZNSt6thread15_M_start_threadESt10unique_ptrINS_6_StateESt14default_deleteIS1_EEPFvvE");

extern "C" void
wrap_start_thread(std::thread* self, std::thread::_State_ptr state, void (*depend)()) asm(
    "__wrap__ZNSt6thread15_M_start_threadESt10unique_ptrINS_6_StateESt14default_deleteIS1_EEPFvvE");

void wrap_start_thread(std::thread* self, std::thread::_State_ptr state, void (*depend)()) {
    std::thread::_State_ptr prepared = std::make_unique<tarnwick::runner::platform::PreparedState>(
        std::move(state), tarnwick::runner::inheritance_for_new_thread());
    const tarnwick::runner::platform::PreparedStartScope scope;
    real_start_thread(self, std::move(prepared), depend);
}
