/*
 * Starts a program as a child process, feeds its standard input, collects its output and error
 * streams and tells how it ended. run_program creates the pipes, lists the child's descriptor
 * changes as spawn actions, builds arguments and environment, then polls until both streams are
 * closed and only then waits for the child. child_environment keeps the caller's runner settings
 * out of the child. In a cross build emulator_for puts the emulator's command in front of the
 * program, and the emulator's own messages are cut from the captured errors afterwards.
 */
#include "support/spawn.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string_view>

#include "base/environment.hpp"
#include "support/concat.hpp"

extern char** environ;

namespace test_support {

namespace {

std::vector<std::string> child_environment(const RunOptions& options) {
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry(*e);
        // The split is at the first '=', so "A=b=c" gives the name A and the value "b=c"; an entry
        // without '=' is dropped.
        const auto eq = entry.find('=');
        if (eq != std::string::npos) {
            vars[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
    }
    // This has to come before the options are applied, or a runner variable set by the test would
    // be removed again.
    for (const char* name : tarnwick::runner::TARNWICK_VARIABLES) {
        vars.erase(name);
    }
    for (const auto& [name, value] : options.env) {
        if (value) {
            vars[name] = *value;
        } else {
            vars.erase(name);
        }
    }
    std::vector<std::string> out;
    out.reserve(vars.size());
    for (const auto& [name, value] : vars) {
        out.push_back(test_support::concat(name, "=", value));
    }
    return out;
}

#if defined(TEST_EMULATOR)
// The first bytes of an ELF file, up to its machine field; zeros when it is none.
std::array<unsigned char, 20> elf_head(const std::string& path) {
    std::array<unsigned char, 20> head{};
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        // A failed or short read may leave some bytes behind; clearing them makes the file count
        // as no ELF file.
        if (read(fd, head.data(), head.size()) != static_cast<ssize_t>(head.size())) {
            head.fill(0);
        }
        close(fd);
    }
    return head;
}
#endif

// The emulator's command line, when this test runs under one and `path` is a program for the
// machine it emulates: an ELF file of this test program's own machine.
std::vector<std::string> emulator_for([[maybe_unused]] const std::string& path,
                                      [[maybe_unused]] const std::optional<std::string>& cwd) {
    std::vector<std::string> command;
#if defined(TEST_EMULATOR)
    static const std::array<unsigned char, 20> own = elf_head("/proc/self/exe");
    // The child changes to cwd before the program is started, so a relative path must be looked up
    // from there.
    const std::array<unsigned char, 20> head =
        elf_head(cwd && !path.starts_with('/') ? *cwd + "/" + path : path);
    // Bytes 18 and 19 are the ELF machine field. A script, or a program for another machine, gets
    // the empty command and is started directly.
    if (std::memcmp(head.data(),
                    "\x7F"
                    "ELF",
                    4) != 0 ||
        head[18] != own[18] || head[19] != own[19]) {
        return command;
    }
    // The command is split at each '|', so "emu|-x|dir" becomes three arguments; an argument may
    // therefore contain spaces but no '|'.
    std::string_view rest = TEST_EMULATOR;
    for (;;) {
        const std::size_t bar = rest.find('|');
        command.emplace_back(rest.substr(0, bar));
        if (bar == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(bar + 1);
    }
#endif
    return command;
}

// qemu-user tells on standard error of a program that a signal ended; the program said nothing.
void drop_emulator_lines(std::string& err) {
    static constexpr std::string_view LINE_START = "qemu: uncaught target signal ";
    for (std::size_t at = err.find(LINE_START); at != std::string::npos;
         at = err.find(LINE_START, at)) {
        // The newline goes with its line, and a last line without one is cut to the end. The
        // search resumes at the same position, where the following text has moved up.
        const std::size_t end = err.find('\n', at);
        err.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
    }
}

// The posix_spawn functions return the error number instead of setting errno, so rc itself is what
// strerror needs.
void check(int rc, const char* what) {
    if (rc != 0) {
        throw std::runtime_error(std::string(what) + ": " + std::strerror(rc));
    }
}

}  // namespace

RunResult run_program(const std::string& path, const std::vector<std::string>& args,
                      const RunOptions& options) {
    int out_pipe[2], err_pipe[2], in_pipe[2];
    // Close-on-exec keeps these descriptors out of the program; only the copies made by dup2
    // survive. Otherwise the child would hold the write end of its own standard input and never
    // see its end.
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0 ||
        pipe2(in_pipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    if (options.stdout_reader_closed) {
        close(out_pipe[0]);
        // poll skips negative descriptors, so the loop below needs no special case for the missing
        // reader.
        out_pipe[0] = -1;
    }
    posix_spawn_file_actions_t actions;
    check(posix_spawn_file_actions_init(&actions), "file actions");
    check(posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0), "dup2 stdin");
    if (options.close_stdout) {
        check(posix_spawn_file_actions_addclose(&actions, 1), "close stdout");
    } else if (options.stdout_path) {
        // Without O_CREAT the path must already exist, or the spawn fails.
        check(posix_spawn_file_actions_addopen(&actions, 1, options.stdout_path->c_str(), O_WRONLY,
                                               0),
              "open stdout");
    } else {
        check(posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1), "dup2 stdout");
    }
    if (options.close_stderr) {
        check(posix_spawn_file_actions_addclose(&actions, 2), "close stderr");
    } else {
        check(posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2), "dup2 stderr");
    }
    // Actions run in the order they were added, so a relative stdout_path is opened from the
    // test's own directory, before this change.
    if (options.cwd) {
        check(posix_spawn_file_actions_addchdir_np(&actions, options.cwd->c_str()), "chdir");
    }

    std::vector<std::string> argv_store = emulator_for(path, options.cwd);
    // Must be taken before path is appended, while an empty list still means that no emulator is
    // needed.
    const std::string spawned = argv_store.empty() ? path : argv_store.front();
    argv_store.push_back(path);
    argv_store.insert(argv_store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(argv_store.size() + 1);
    // The pointers lead into argv_store's strings, so the list must not change from here until the
    // spawn.
    for (auto& a : argv_store) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> env_store = child_environment(options);
    std::vector<char*> envp;
    envp.reserve(env_store.size() + 1);
    for (auto& e : env_store) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    pid_t pid = 0;
    const int rc = posix_spawn(&pid, spawned.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up the child's ends: while it held a write end itself, the reads
    // below would never reach the end of the stream.
    close(out_pipe[1]);
    close(err_pipe[1]);
    close(in_pipe[0]);
    if (rc != 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        close(in_pipe[1]);
        throw std::runtime_error("posix_spawn " + path + ": " + std::strerror(rc));
    }

    // Feed stdin (small) and drain both pipes together so that neither side blocks.
    std::string_view to_write = options.stdin_data;
    if (to_write.empty()) {
        close(in_pipe[1]);
        in_pipe[1] = -1;
    }
    RunResult result;
    pollfd fds[3] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}, {in_pipe[1], POLLOUT, 0}};
    // Counts the output streams still open. Standard input is left out, so a child that never
    // reads its input cannot keep the loop going.
    int open_count = out_pipe[0] >= 0 ? 2 : 1;
    char buf[65536];
    const auto deadline = std::chrono::steady_clock::now() +
                          options.time_limit.value_or(std::chrono::milliseconds::zero());
    while (open_count > 0) {
        int wait_ms = -1;
        if (options.time_limit && !result.timed_out) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // After the kill the loop goes on without a time limit, to collect what the child had
            // already written.
            if (left.count() <= 0) {
                kill(pid, SIGKILL);
                result.timed_out = true;
            } else {
                // The cast cuts 2.7 ms down to 2, so one is added: waking just before the deadline
                // would only cause another round.
                wait_ms = static_cast<int>(left.count()) + 1;
            }
        }
        const int n = poll(fds, in_pipe[1] >= 0 ? 3 : 2, wait_ms);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error("poll failed");
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up can arrive without POLLIN; the read then returns 0, which closes the
            // stream here.
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                const ssize_t got = read(fds[i].fd, buf, sizeof buf);
                if (got > 0) {
                    (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(got));
                } else if (got == 0 || errno != EINTR) {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    --open_count;
                }
            }
        }
        if (in_pipe[1] >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t put = write(in_pipe[1], to_write.data(), to_write.size());
            if (put > 0) {
                to_write.remove_prefix(static_cast<std::size_t>(put));
            }
            if (put < 0 || to_write.empty()) {
                close(in_pipe[1]);
                in_pipe[1] = -1;
                fds[2].fd = -1;
            }
        }
    }
    // The child may have closed both outputs while input was left over. Closing the pipe lets a
    // child that still reads see the end, instead of both sides waiting for each other.
    if (in_pipe[1] >= 0) {
        close(in_pipe[1]);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The field that does not apply keeps its default: exit_code -1 after a signal, term_signal 0
    // after an exit.
    if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.term_signal = WTERMSIG(status);
    }
    // The two differ only when an emulator was started, so a directly run program's errors stay
    // untouched.
    if (spawned != path) {
        drop_emulator_lines(result.err);
    }
    return result;
}

const std::vector<std::string>& runner_variables() {
    static const std::vector<std::string> names(std::begin(tarnwick::runner::TARNWICK_VARIABLES),
                                                std::end(tarnwick::runner::TARNWICK_VARIABLES));
    return names;
}

std::string program_path(const std::string& name) {
    return std::string(TEST_BIN_DIR) + "/" + name;
}

}  // namespace test_support
