#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::runner {

// The count when --test-threads is absent: TEST_THREADS as the run's settings read it, otherwise
// the processors available to the process; 1 when that cannot be found.
std::uint64_t default_worker_count(std::optional<std::uint64_t> threads_variable);

// Roots of the files the control-group quota is read from; tests point them at a fake tree.
struct CgroupRoots {
    std::string proc_self = "/proc/self";  // holds "cgroup" and "mountinfo"
    std::string sys_fs_cgroup = "/sys/fs/cgroup";
};

// The control-group CPU quota in whole processors (0 counts as 1), absent when unlimited.
std::optional<std::uint64_t> cgroup_cpu_quota(const CgroupRoots& roots = {});

// Processors in the affinity mask (else online), capped by the quota; absent when unknown.
std::optional<std::uint64_t> available_processors(const CgroupRoots& roots = {});

}  // namespace tarnwick::runner
