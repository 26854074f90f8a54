#pragma once

namespace runner {

// Makes the C++ standard streams std::cout, std::cerr and std::clog print operations like
// print_stdout and print_stderr: what a thread writes to them while its capture slot holds a
// buffer lands in that buffer, and everything else reaches the stream's own destination as
// before. Done once per process, before the first check starts; later calls do nothing.
//
// Only a program that uses the standard streams contains the code that routes them: building
// the streams and linking their locale machinery costs more than a short run's whole work. The
// runner's link options rename the call by which a unit including <iostream> builds the
// streams, and the renamed function, the only way into that code, registers the router.
void route_standard_streams();

using StreamRouter = void (*)();
// Called during static initialisation, on the main thread, before route_standard_streams.
void register_standard_stream_router(StreamRouter router);

}  // namespace runner
