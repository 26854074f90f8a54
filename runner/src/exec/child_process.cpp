#include "exec/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/byte_buffer.hpp"
#include "base/byte_sink.hpp"
#include "base/environment.hpp"
#include "base/io_error.hpp"
#include "base/shared_resources.hpp"
#include "failure/catch.hpp"
#include "failure/notice.hpp"
#include "model/hard_limit.hpp"
#include "model/timing.hpp"
#include "platform/platform.hpp"

namespace tarnwick::runner {

namespace {

using Clock = std::chrono::steady_clock;

// The stack of the thread that waits for a child: it only reads pipes into the heap.
constexpr std::size_t COLLECTOR_STACK_SIZE = std::size_t{256} * 1024;
constexpr std::size_t READ_CHUNK = std::size_t{64} * 1024;

struct ChildJob {
    SelectedCheck check;
    std::string executable;
    // PATH, and the variables the child inherits, as the run's settings read them.
    std::optional<std::string> search_path;
    std::shared_ptr<const std::vector<std::string>> inherited;
    bool capture = true;
    bool benchmarks = false;
    std::optional<TimingSettings> timing;
    ResultSender sender;
    std::shared_ptr<ChildSlot> slot = std::make_shared<ChildSlot>();
};

// A pipe end the collector reads, closed when it is done with it.
class ReadEnd {
  public:
    ReadEnd() = default;
    explicit ReadEnd(int fd) : fd_(fd) {}
    ReadEnd(ReadEnd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    ReadEnd& operator=(ReadEnd&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.fd_, -1));
        }
        return *this;
    }
    ReadEnd(const ReadEnd&) = delete;
    ReadEnd& operator=(const ReadEnd&) = delete;
    ~ReadEnd() { close_now(); }

    bool open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void close_now() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    void reset(int fd) {
        close_now();
        fd_ = fd;
    }
    // Reads what one read gives into `into`; the end closes at end of file or on an error.
    void read_once(ByteBuffer& into, char* chunk) {
        const ssize_t got = ::read(fd_, chunk, READ_CHUNK);
        if (got > 0) {
            into.append(std::string_view(chunk, static_cast<std::size_t>(got)));
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
            close_now();
        }
    }
    // Reads everything already written, without waiting for writers that are still alive.
    void drain(ByteBuffer& into, char* chunk) {
        if (!open()) {
            return;
        }
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
        while (open()) {
            const ssize_t got = ::read(fd_, chunk, READ_CHUNK);
            if (got > 0) {
                into.append(std::string_view(chunk, static_cast<std::size_t>(got)));
            } else if (got < 0 && errno == EINTR) {
                continue;
            } else {
                close_now();
            }
        }
    }

  private:
    int fd_ = -1;
};

struct Started {
    pid_t pid = 0;
    ReadEnd out;
    ReadEnd err;
    ReadEnd notices;  // the notice records the child copies beside its standard error
};

// The environment a child gets: the parent's, with the child's own variables set anew.
std::vector<std::string> child_variables(const ChildJob& job, int notice_fd) {
    std::vector<std::string> own;
    own.push_back(std::string(env::TEST_INVOKE) + "=" + std::string(job.check.descriptor.name));
    if (job.benchmarks) {
        own.push_back(std::string(env::TEST_BENCH_BENCHMARKS) + "=1");
    }
    if (notice_fd >= 0) {
        own.push_back(std::string(env::TEST_NOTICE_FD) + "=" + std::to_string(notice_fd));
    }
    return own;
}

// The places the child's executable is looked for, in order: the path itself when it holds a
// slash, else each directory of PATH, as the shell that started the program found it.
std::vector<std::string> executable_candidates(const std::string& executable,
                                               const std::optional<std::string>& search_path) {
    if (executable.find('/') != std::string::npos) {
        return {executable};
    }
    const std::string_view path =
        search_path ? std::string_view(*search_path) : std::string_view("/bin:/usr/bin");
    std::vector<std::string> candidates;
    std::size_t begin = 0;
    while (true) {
        const std::size_t colon = path.find(':', begin);
        const std::string_view dir = path.substr(begin, colon - begin);
        // An empty entry is the working directory.
        candidates.push_back(dir.empty() ? executable : std::string(dir) + "/" + executable);
        if (colon == std::string_view::npos) {
            break;
        }
        begin = colon + 1;
    }
    return candidates;
}

// What the forked child needs, prepared by the parent: between fork and exec the child may only
// make system calls, so nothing here is built or freed there.
struct ExecPlan {
    std::vector<const char*> candidates;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    pid_t parent = 0;
    int out = -1;  // descriptors that become the child's standard output and error, if capturing
    int err = -1;
    int notices = -1;  // kept open across the exec, for the child's notice records
    int report = -1;   // where the child writes the error number when it cannot become the program
};

[[noreturn]] void child_fails(int report, int error) {
    while (::write(report, &error, sizeof error) < 0 && errno == EINTR) {
    }
    _exit(127);
}

// Becomes the program at the first of its candidates that can be run, as the shell's search
// would; returns the error number to report when none can.
int exec_first_found(const ExecPlan& plan) {
    int error = ENOENT;
    bool denied = false;
    for (const char* candidate : plan.candidates) {
        execve(candidate, plan.argv, plan.envp);
        error = errno;
        denied = denied || error == EACCES;
        // Looked for further only where the search of the shell would look further.
        if (error != ENOENT && error != ENOTDIR && error != EACCES && error != ESTALE) {
            break;
        }
    }
    return denied && (error == ENOENT || error == ENOTDIR) ? EACCES : error;
}

// The forked child, up to its exec. It asks to be killed when the thread that forked it ends
// before anything else, and then makes sure that thread had not already gone: a check's process
// never outlives the run that started it, whenever the run is killed.
[[noreturn]] void become_child(const ExecPlan& plan) {
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
        child_fails(plan.report, errno);
    }
    if (getppid() != plan.parent) {
        _exit(127);
    }
    // A group of its own, so that ending the check also ends what it started.
    if (setpgid(0, 0) != 0) {
        child_fails(plan.report, errno);
    }
    if (plan.out >= 0 && (dup2(plan.out, STDOUT_FILENO) < 0 || dup2(plan.err, STDERR_FILENO) < 0)) {
        child_fails(plan.report, errno);
    }
    if (plan.notices >= 0 && fcntl(plan.notices, F_SETFD, 0) != 0) {
        child_fails(plan.report, errno);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    child_fails(plan.report, exec_first_found(plan));
}

// The variables the child inherits, then its own, as execve takes them.
std::vector<char*> child_environment(const std::vector<std::string>& inherited,
                                     const std::vector<std::string>& own) {
    std::vector<char*> envp;
    envp.reserve(inherited.size() + own.size() + 1);
    for (const std::string& variable : inherited) {
        envp.push_back(const_cast<char*>(variable.c_str()));
    }
    for (const std::string& variable : own) {
        envp.push_back(const_cast<char*>(variable.c_str()));
    }
    envp.push_back(nullptr);
    return envp;
}

// The pipes of the child's standard output and error and of its notice records, read ends into
// `started`; the write ends go to the child. Returns the error number when they cannot be made.
int open_output_pipes(Started& started, int (&out_pipe)[2], int (&err_pipe)[2],
                      int (&notice_pipe)[2]) {
    // The pipes never leak into another check's child started at the same moment.
    if (pipe2(out_pipe, O_CLOEXEC) != 0) {
        return errno;
    }
    started.out.reset(out_pipe[0]);
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(out_pipe[1]);
        return error;
    }
    started.err.reset(err_pipe[0]);
    if (pipe2(notice_pipe, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(out_pipe[1]);
        ::close(err_pipe[1]);
        return error;
    }
    started.notices.reset(notice_pipe[0]);
    return 0;
}

// The error number the forked child reported when it could not become the program, the child
// then waited for; 0 when it became the program.
int exec_error_of(ReadEnd& report, pid_t pid) {
    int error = 0;
    ssize_t got = 0;
    while ((got = ::read(report.fd(), &error, sizeof error)) < 0 && errno == EINTR) {
    }
    if (got != static_cast<ssize_t>(sizeof error)) {
        return 0;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return error;
}

// Starts the child in a process group of its own, so that ending it also ends what it started.
// Returns the error number when it cannot be started.
std::variant<Started, int> spawn_child(const ChildJob& job) {
    Started started;
    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    int notice_pipe[2] = {-1, -1};
    if (job.capture) {
        if (const int error = open_output_pipes(started, out_pipe, err_pipe, notice_pipe)) {
            return error;
        }
    }
    const auto close_write_ends = [&] {
        if (job.capture) {
            ::close(out_pipe[1]);
            ::close(err_pipe[1]);
            ::close(notice_pipe[1]);
        }
    };
    // Closed by the exec: the parent reads end of file when the child became the program.
    int report_pipe[2] = {-1, -1};
    if (pipe2(report_pipe, O_CLOEXEC) != 0) {
        const int error = errno;
        close_write_ends();
        return error;
    }
    ReadEnd report(report_pipe[0]);

    const std::vector<std::string> own = child_variables(job, notice_pipe[1]);
    static const std::vector<std::string> nothing_inherited;
    std::vector<char*> envp =
        child_environment(job.inherited ? *job.inherited : nothing_inherited, own);
    char* argv[] = {const_cast<char*>(job.executable.c_str()), nullptr};
    const std::vector<std::string> candidates =
        executable_candidates(job.executable, job.search_path);

    ExecPlan plan;
    for (const std::string& candidate : candidates) {
        plan.candidates.push_back(candidate.c_str());
    }
    plan.argv = argv;
    plan.envp = envp.data();
    plan.parent = getpid();
    plan.out = out_pipe[1];
    plan.err = err_pipe[1];
    plan.notices = notice_pipe[1];
    plan.report = report_pipe[1];

    // Forked here, on the thread that waits for the child to its end: the child's request to
    // die with its parent follows this thread, which outlives it.
    started.pid = fork();
    if (started.pid == 0) {
        become_child(plan);
    }
    const int fork_error = errno;
    ::close(report_pipe[1]);
    close_write_ends();
    if (started.pid < 0) {
        return fork_error;
    }
    if (const int error = exec_error_of(report, started.pid)) {
        return error;
    }
    return started;
}

int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// Whether the child has ended, leaving it to be waited for, so that its number stays its own.
bool child_ended(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

struct Collected {
    ByteBuffer out;
    ByteBuffer err;
    ByteBuffer notices;
    int status = 0;
    // The hard limit the run stopped the child at, if it did.
    std::optional<std::chrono::milliseconds> stopped_at;
};

// Reads both streams as they come, so that a child writing much to both never blocks on a full
// pipe, until the child ends. The run stops a child at its hard limit through the slot.
Collected collect(const ChildJob& job, Started& child) {
    Collected got;
    const auto chunk = std::make_unique<char[]>(READ_CHUNK);
    ReadEnd pidfd(open_pidfd(child.pid));
    // Without a descriptor that tells when the child ends, look now and then.
    const int timeout = pidfd.open() ? -1 : 10;
    while (!child_ended(child.pid)) {
        pollfd fds[4];
        nfds_t count = 0;
        for (ReadEnd* end : {&child.out, &child.err, &child.notices, &pidfd}) {
            if (end->open()) {
                fds[count++] = pollfd{end->fd(), POLLIN, 0};
            }
        }
        if (poll(fds, count, timeout) < 0 && errno != EINTR) {
            break;
        }
        for (nfds_t i = 0; i < count; ++i) {
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            if (fds[i].fd == child.out.fd()) {
                child.out.read_once(got.out, chunk.get());
            } else if (fds[i].fd == child.err.fd()) {
                child.err.read_once(got.err, chunk.get());
            } else if (fds[i].fd == child.notices.fd()) {
                child.notices.read_once(got.notices, chunk.get());
            }
        }
    }
    got.stopped_at = job.slot->stopped_at();
    if (got.stopped_at) {
        // What the child started goes with it, so that nothing holds its pipes open.
        kill(-child.pid, SIGKILL);
    }
    child.out.drain(got.out, chunk.get());
    child.err.drain(got.err, chunk.get());
    child.notices.drain(got.notices, chunk.get());
    job.slot->release();
    while (waitpid(child.pid, &got.status, 0) < 0 && errno == EINTR) {
    }
    return got;
}

// The reason the child gave last, from SKIP_NOTE at the start of a line to the final line break.
std::string skip_reason_from(std::string_view err) {
    if (err.ends_with('\n')) {
        err.remove_suffix(1);
    }
    std::size_t at = err.rfind("\n" + std::string(SKIP_NOTE));
    if (at != std::string_view::npos) {
        ++at;
    } else if (err.starts_with(SKIP_NOTE)) {
        at = 0;
    } else {
        return {};
    }
    return std::string(err.substr(at + SKIP_NOTE.size()));
}

std::string death_text(const ExpectedDeath& death) {
    switch (death.kind) {
        case ExpectedDeath::ExitStatus:
            return "exit status " + std::to_string(death.value);
        case ExpectedDeath::NonZeroExit:
            return "a non-zero exit status";
        case ExpectedDeath::Signal:
            return "signal " + std::to_string(death.value);
        case ExpectedDeath::NotExpected:
            break;
    }
    return {};
}

// A death check passes only when its child ended as it must; whatever else happened is named
// beside what was expected.
CheckResult judge_death(const ExpectedDeath& death, int wait_status) {
    const std::string expected = ", expected " + death_text(death);
    if (WIFSIGNALED(wait_status)) {
        const int signal = WTERMSIG(wait_status);
        if (death.kind == ExpectedDeath::Signal && signal == death.value) {
            return CheckResult::passed();
        }
        return CheckResult::failed_with("child process exited with signal " +
                                        std::to_string(signal) + expected);
    }
    const int status = WEXITSTATUS(wait_status);
    if (status == CHILD_PASSED_STATUS) {
        return CheckResult::failed_with("the check returned normally" + expected);
    }
    if ((death.kind == ExpectedDeath::ExitStatus && status == death.value) ||
        (death.kind == ExpectedDeath::NonZeroExit && status != 0)) {
        return CheckResult::passed();
    }
    return CheckResult::failed_with("child process exited with status " + std::to_string(status) +
                                    expected);
}

CheckResult judge_child(const ChildJob& job, const Collected& got,
                        const std::optional<Duration>& exec_time) {
    if (got.stopped_at) {
        return CheckResult::failed_with(hard_limit_message(*got.stopped_at));
    }
    if (job.check.descriptor.is_death_check()) {
        // A death check that skips at run time is skipped, as any check is.
        if (WIFEXITED(got.status) && WEXITSTATUS(got.status) == CHILD_SKIPPED_STATUS) {
            return CheckResult::skipped(skip_reason_from(got.err.view()));
        }
        return judge_death(job.check.descriptor.expected_death, got.status);
    }
    if (WIFSIGNALED(got.status)) {
        const int signal = WTERMSIG(got.status);
        if (signal == SIGABRT) {
            return CheckResult::failed();
        }
        return CheckResult::failed_with("child process exited with signal " +
                                        std::to_string(signal));
    }
    const int status = WEXITSTATUS(got.status);
    if (status == CHILD_SKIPPED_STATUS) {
        return CheckResult::skipped(skip_reason_from(got.err.view()));
    }
    if (status != CHILD_PASSED_STATUS) {
        return CheckResult::failed_with("got unexpected return code " + std::to_string(status));
    }
    if (job.timing && job.timing->enforce_limits && exec_time &&
        reaches_critical(*job.timing, job.check.descriptor.kind, *exec_time)) {
        return CheckResult::time_limit_exceeded();
    }
    return CheckResult::passed();
}

CompletedCheck run_child(ChildJob& job) {
    const CheckDescriptor& check = job.check.descriptor;
    const auto started_at = Clock::now();
    std::variant<Started, int> spawned = ECANCELED;
    const bool started = job.slot->start([&] {
        spawned = spawn_child(job);
        const Started* child = std::get_if<Started>(&spawned);
        return child != nullptr ? child->pid : pid_t{0};
    });
    if (!started) {
        // The run stopped before this check's turn came; nobody reads this result.
        return CompletedCheck{job.check.id, check, CheckResult::failed(), std::nullopt, {}};
    }
    if (const int* error = std::get_if<int>(&spawned)) {
        return CompletedCheck{
            job.check.id,
            check,
            CheckResult::failed_with("Failed to spawn " + job.executable +
                                     " as child for test: " + IoError::from_errno(*error).render()),
            std::nullopt,
            {}};
    }
    Started& child = std::get<Started>(spawned);
    Collected got = collect(job, child);
    std::optional<Duration> exec_time;
    if (job.timing) {
        exec_time = Duration::from_chrono(Clock::now() - started_at);
    }
    CheckResult result = judge_child(job, got, exec_time);
    ByteBuffer output;
    std::optional<ChildStreams> streams;
    if (job.capture) {
        output = std::move(got.out);
        streams = ChildStreams{output.size(), 0};
        if (!output.view().ends_with('\n')) {
            output += "\n";
        }
        output += "---- ";
        output += check.name;
        output += " stderr ----\n";
        streams->stderr_begin = output.size();
        output += got.err.view();
    }
    CompletedCheck completed{job.check.id,      check,  std::move(result), exec_time,
                             std::move(output), streams};
    if (const std::optional<NoticeRecord> notice = last_notice_record(got.notices.view())) {
        completed.notice = FailureNotice{std::string(notice->text), std::string(notice->message)};
    }
    return completed;
}

void* collector_main(void* raw) {
    std::unique_ptr<ChildJob> job(static_cast<ChildJob*>(raw));
    std::optional<CompletedCheck> completed;
    const auto failure = call_catching([&] { completed = run_child(*job); });
    if (failure || !completed) {
        // The run waits for one result per check, whatever broke here.
        completed = CompletedCheck{
            job->check.id, job->check.descriptor, CheckResult::failed(), std::nullopt, {}};
    }
    job->sender->send(std::move(*completed));
    return nullptr;
}

// The thread that waits for a check's child, as the run waits for it. Abandoning the check kills
// the child, and the thread reaps it at once: a run that stops early leaves no process of its own
// behind, not even one waiting to be reaped.
class CollectorThread final : public RunningWorker {
  public:
    CollectorThread(pthread_t thread, std::shared_ptr<ChildSlot> child)
        : thread_(thread), child_(std::move(child)) {}
    bool wait() override {
        pthread_join(thread_, nullptr);
        return false;
    }
    void give_up() override {
        child_->end();
        pthread_join(thread_, nullptr);
    }
    bool stop_at_limit(std::chrono::milliseconds limit) override {
        child_->stop_at_limit(limit);
        return true;
    }
    void kill_now() override { child_->kill_now(); }

  private:
    pthread_t thread_;
    std::shared_ptr<ChildSlot> child_;
};

}  // namespace

bool ChildSlot::start(const std::function<pid_t()>& spawn) {
    std::lock_guard guard(lock_);
    if (ended_) {
        return false;
    }
    group_ = spawn();
    if (stopped_at_ && group_ > 0) {
        kill(-group_, SIGTERM);
    }
    return true;
}

void ChildSlot::stop_at_limit(std::chrono::milliseconds limit) {
    std::lock_guard guard(lock_);
    stopped_at_ = limit;
    if (group_ > 0) {
        kill(-group_, SIGTERM);
    }
}

void ChildSlot::kill_now() {
    std::lock_guard guard(lock_);
    if (group_ > 0) {
        kill(-group_, SIGKILL);
    }
}

std::optional<std::chrono::milliseconds> ChildSlot::stopped_at() {
    std::lock_guard guard(lock_);
    return stopped_at_;
}

void ChildSlot::release() {
    std::lock_guard guard(lock_);
    group_ = 0;
}

void ChildSlot::end() {
    std::lock_guard guard(lock_);
    ended_ = true;
    if (group_ > 0) {
        kill(-group_, SIGKILL);
        // The child itself, also when it has left its group: the thread that waits for it must
        // see it end.
        kill(group_, SIGKILL);
    }
}

std::optional<WorkerHandle> start_child_check(const RunSettings& settings, SelectedCheck check,
                                              const ResultSender& sender) {
    auto job = std::make_unique<ChildJob>();
    job->executable = settings.program_path;
    job->search_path = settings.search_path;
    job->inherited = settings.child_environment;
    job->capture = !settings.capture_disabled;
    job->benchmarks = settings.run_benchmarks;
    job->timing = settings.timing;
    job->sender = sender;
    job->check = std::move(check);
    std::shared_ptr<ChildSlot> slot = job->slot;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, COLLECTOR_STACK_SIZE);
    pthread_t thread;
    const int rc = platform::start_runner_thread(&thread, &attr, collector_main, job.get());
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // No thread for now: wait for this child here.
        collector_main(job.release());
        return std::nullopt;
    }
    (void)job.release();  // the collector owns it now
    return WorkerHandle(std::make_shared<CollectorThread>(thread, std::move(slot)),
                        std::make_shared<CheckContext>());
}

}  // namespace tarnwick::runner
