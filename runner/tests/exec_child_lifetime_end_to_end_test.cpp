// A check's child process never outlives the run that started it: not when the run stops early
// (and then none is left unreaped either), not when the parent is killed at any moment.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/platform.hpp"
#include "support/spawn.hpp"

extern char** environ;

namespace {

using test_support::program_path;
using test_support::run_program;
using test_support::RunOptions;

const std::string FIXTURE = "fixture_child_lifetimes";

std::vector<std::string> hanging_checks(int count) {
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i) {
        names.push_back((i < 10 ? "hangs_0" : "hangs_") + std::to_string(i));
    }
    return names;
}

TEST(ChildLifetimes, FailFastKillsAndReapsEveryChildStillRunning) {
    SKIP_WITHOUT_CHILD_PROCESSES();
    // Fifteen children still running when the first check fails, many times over: each one must
    // be gone, and waited for, by the time the run returns to the program's main.
    std::vector<std::string> args{"-Z", "unstable-options", "--fail-fast", "--test-threads", "16"};
    RunOptions options;
    options.env = {{"ALLOW_UNSTABLE", "1"}, {"CHILD_LIFETIMES_RETURN", "1"}};
    options.time_limit = std::chrono::seconds(60);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const auto r = run_program(program_path(FIXTURE), args, options);
        ASSERT_FALSE(r.timed_out);
        EXPECT_NE(r.out.find("test fails ... FAILED\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("status 101; children left: 0 running, 0 unreaped\n"),
                  std::string::npos)
            << r.out;
    }
}

// Starts the program with its output thrown away, so that nothing a leftover child holds open
// keeps the test waiting.
pid_t start_quietly(const std::string& path, const std::vector<std::string>& args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> store{path};
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(store.size() + 1);
    for (std::string& arg : store) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable = *entry;
        // The fixture is built to run each check in a child; no variable may change that.
        if (!variable.starts_with("TEST_") && !variable.starts_with("TARNWICK_")) {
            envp.push_back(*entry);
        }
    }
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// The processes whose parent is `parent`, as /proc shows them.
std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) {
            continue;
        }
        // pid (command) state ppid: the command may hold spaces and parentheses.
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        std::string state;
        pid_t ppid = 0;
        if (rest >> state >> ppid && ppid == parent) {
            children.push_back(static_cast<pid_t>(std::stoi(name)));
        }
    }
    return children;
}

struct Orphans {
    int ended = 0;  // reparented to the test, and gone by themselves
    int left = 0;   // still there after the grace, and killed by the test
};

// Waits for every process reparented to the test after its parent was killed. A child that
// follows its parent is gone within moments; one still there after two seconds was left behind.
Orphans collect_orphans() {
    Orphans orphans;
    const auto grace_end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (true) {
        int status = 0;
        const pid_t pid = waitpid(-1, &status, WNOHANG);
        if (pid > 0) {
            ++orphans.ended;
            continue;
        }
        if (pid < 0 && errno == ECHILD) {
            return orphans;
        }
        if (std::chrono::steady_clock::now() >= grace_end) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // What is left is running: counted, then ended so that the next round starts clean.
    while (true) {
        const pid_t pid = waitpid(-1, nullptr, WNOHANG);
        if (pid < 0) {
            return orphans;
        }
        if (pid > 0) {
            continue;
        }
        for (const pid_t child : children_of(getpid())) {
            ++orphans.left;
            kill(child, SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST(ChildLifetimes, AParentKilledAtAnyMomentTakesItsChildrenWithIt) {
    SKIP_WITHOUT_CHILD_PROCESSES();
    // Whatever the test does not wait for itself comes back to it when its parent dies, so that
    // a child left running can be seen, and one that followed its parent can be counted.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    std::vector<std::string> args{"--test-threads", "8", "--exact"};
    for (const std::string& name : hanging_checks(8)) {
        args.push_back(name);
    }
    // Kills from before the first child starts to after the last one has: the delays cover the
    // program's start-up and the eight starts, and the random ones land on every step between.
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delay_us(0, 12'000);
    int followed = 0;
    int left = 0;
    for (int round = 0; round < 200; ++round) {
        const pid_t parent = start_quietly(program_path(FIXTURE), args);
        ASSERT_GT(parent, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        kill(parent, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(parent, &status, 0), parent);
        const Orphans orphans = collect_orphans();
        followed += orphans.ended;
        left += orphans.left;
    }
    EXPECT_EQ(left, 0) << "children left running after their parent was killed";
    // Without this, the campaign could have killed every parent before its first child.
    EXPECT_GT(followed, 0);
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 0), 0);
}

}  // namespace
