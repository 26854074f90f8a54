#pragma once

namespace tarnwick::runner {

// Makes the C++ standard streams std::cout, std::cerr and std::clog print operations like
// print_stdout and print_stderr: what a thread writes to them while its capture slot holds a
// buffer lands in that buffer, and everything else reaches the stream's own destination as
// before. Done once per process, before the first check starts; later calls do nothing.
//
// The streams are reached from here, whoever built them: a unit that includes <iostream>, or the
// C++ library on its own before any unit of the program runs. Only a program that uses the
// streams pays for routing them: the streams and every piece of the C++ library the routing
// needs are weak references, which never link the library's stream and locale code into a
// program that does not already have it, and in such a program this does nothing.
void route_standard_streams();

}  // namespace tarnwick::runner
