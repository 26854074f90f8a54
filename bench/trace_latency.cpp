// How soon the first short trace of a process follows the failure it reports.
//
// The fixture writes the instant it raises (system-wide monotonic clock) to standard error.
// This program reads the fixture's standard output and standard error through pipes and notes
// the same clock as each piece arrives, so every figure is arrival time minus raise instant:
//   without capture, the notice and its trace go to standard error as they are written, so the
//   header's and the trace's closing note's arrival show when each was out;
//   with capture, the notice lands in the check's buffer and the check's FAILED line on standard
//   output can only follow once the notice, trace included, is complete.
// Each run is a new process, so every trace measured is the first of its process: the one that
// pays for reading the debug information.
//
// Usage: bench_trace_latency FIXTURE [RUNS]
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

std::uint64_t now_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u +
           static_cast<std::uint64_t>(now.tv_nsec);
}

struct Stream {
    int fd = -1;
    std::string text;
};

// A marker and the instant the piece that completed it arrived.
struct Marker {
    const Stream* stream;
    std::string_view text;
    std::optional<std::uint64_t> seen_at;
};

struct RunFigures {
    std::optional<double> header_us;
    std::optional<double> trace_end_us;
    std::optional<double> failed_line_us;
    double exit_us = 0;
};

std::optional<std::uint64_t> raise_instant(const std::string& err) {
    constexpr std::string_view KEY = "raise-instant-ns ";
    const auto at = err.find(KEY);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    return std::strtoull(err.c_str() + at + KEY.size(), nullptr, 10);
}

// Runs the fixture once; nullopt when it did not behave as a failing run should.
std::optional<RunFigures> run_once(const char* fixture, bool capture) {
    int out_pipe[2];
    int err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
        std::perror("pipe2");
        std::exit(2);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);

    std::vector<std::string> env_texts;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "BACKTRACE=", 10) != 0) {
            env_texts.emplace_back(*e);
        }
    }
    env_texts.emplace_back("BACKTRACE=1");
    std::vector<char*> env;
    for (std::string& text : env_texts) {
        env.push_back(text.data());
    }
    env.push_back(nullptr);

    std::vector<std::string> arg_texts{fixture, "--test-threads", "1"};
    if (!capture) {
        arg_texts.emplace_back("--no-capture");
    }
    std::vector<char*> args;
    for (std::string& text : arg_texts) {
        args.push_back(text.data());
    }
    args.push_back(nullptr);

    pid_t pid = 0;
    const int rc = posix_spawn(&pid, fixture, &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (rc != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", fixture, std::strerror(rc));
        std::exit(2);
    }

    Stream out{out_pipe[0], {}};
    Stream err{err_pipe[0], {}};
    std::vector<Marker> markers{{&err, "panicked at ", {}},
                                {&err, "note: Some details are omitted", {}},
                                {&out, "... FAILED", {}}};
    std::vector<pollfd> fds{{out.fd, POLLIN, 0}, {err.fd, POLLIN, 0}};
    std::size_t open_streams = 2;
    while (open_streams > 0) {
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::perror("poll");
            std::exit(2);
        }
        for (pollfd& p : fds) {
            if (p.fd < 0 || p.revents == 0) {
                continue;
            }
            Stream& stream = p.fd == out.fd ? out : err;
            char buffer[65536];
            const ssize_t n = read(p.fd, buffer, sizeof buffer);
            const std::uint64_t arrived = now_ns();
            if (n <= 0) {
                close(p.fd);
                p.fd = -1;
                --open_streams;
                continue;
            }
            stream.text.append(buffer, static_cast<std::size_t>(n));
            for (Marker& marker : markers) {
                if (!marker.seen_at && marker.stream == &stream &&
                    stream.text.find(marker.text) != std::string::npos) {
                    marker.seen_at = arrived;
                }
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const std::uint64_t exited = now_ns();

    const auto raised = raise_instant(err.text);
    if (!raised || !WIFEXITED(status) || WEXITSTATUS(status) != 101) {
        std::fprintf(stderr, "unexpected run of %s:\n--- stdout\n%s--- stderr\n%s", fixture,
                     out.text.c_str(), err.text.c_str());
        return std::nullopt;
    }
    const auto since_raise = [&](const std::optional<std::uint64_t>& at) -> std::optional<double> {
        if (!at) {
            return std::nullopt;
        }
        return static_cast<double>(static_cast<std::int64_t>(*at - *raised)) / 1000.0;
    };
    RunFigures figures;
    figures.header_us = since_raise(markers[0].seen_at);
    figures.trace_end_us = since_raise(markers[1].seen_at);
    figures.failed_line_us = since_raise(markers[2].seen_at);
    figures.exit_us = *since_raise(exited);
    return figures;
}

void print_figure(const char* mode, const char* what, std::vector<double> values) {
    if (values.empty()) {
        std::printf("%s %s missing\n", mode, what);
        return;
    }
    std::sort(values.begin(), values.end());
    std::printf("%s %s median_us=%.0f min_us=%.0f max_us=%.0f runs=%zu\n", mode, what,
                values[values.size() / 2], values.front(), values.back(), values.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_trace_latency FIXTURE [RUNS]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::atoi(argv[2]) : 20;
    for (const bool capture : {false, true}) {
        const char* mode = capture ? "capture" : "no-capture";
        std::vector<double> header;
        std::vector<double> trace_end;
        std::vector<double> failed_line;
        std::vector<double> exit;
        for (int i = 0; i < runs; ++i) {
            const std::optional<RunFigures> figures = run_once(argv[1], capture);
            if (!figures) {
                return 1;
            }
            if (figures->header_us) {
                header.push_back(*figures->header_us);
            }
            if (figures->trace_end_us) {
                trace_end.push_back(*figures->trace_end_us);
            }
            if (figures->failed_line_us) {
                failed_line.push_back(*figures->failed_line_us);
            }
            exit.push_back(figures->exit_us);
        }
        if (!capture) {
            print_figure(mode, "header", header);
            print_figure(mode, "trace_end", trace_end);
        } else {
            print_figure(mode, "failed_line", failed_line);
        }
        print_figure(mode, "exit", exit);
    }
    return 0;
}
