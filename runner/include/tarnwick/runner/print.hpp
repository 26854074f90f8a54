#pragma once

#include <functional>
#include <string_view>
#include <thread>

namespace tarnwick::runner {

// The print facility. While a check runs with capture on, text printed through these lands in
// the check's capture buffer instead of the stream; otherwise standard output is written whole,
// and standard error unbuffered.
void print_stdout(std::string_view text);
void print_stderr(std::string_view text);

// Starts a thread. Kept for programs written before std::thread did the same: every thread a
// check starts, by whatever means, prints into the same capture buffer as its starter, runs with
// its stack-overflow guard recorded, and ends alone when a failure is raised in it.
std::thread start_thread(std::function<void()> body);

}  // namespace tarnwick::runner
