/*
 * Turns the machine's limits into a number of workers. The count starts from the processors this
 * process may run on, and a control-group CPU quota can then lower it. To find the quota, the
 * process's own group table decides between the version 1 and version 2 layouts and gives the
 * group path, and the walk from that group up to the root keeps the smallest whole-processor
 * value. Files that cannot be read or parsed are skipped, so failure shows as an absent quota, not
 * as an error. Nothing is cached: a new call reads the files again.
 */
#include "exec/worker_count.hpp"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "base/number.hpp"
#include "base/read_file.hpp"
#include "base/text.hpp"

namespace tarnwick::runner {

namespace {

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// stat follows symbolic links, so a hierarchy reached through a link to its directory counts too.
bool is_directory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The parts are views into `text`, which must outlive them. Empty parts are kept: "a,,b" gives
// three, and an empty text gives one empty part, so the result is never empty.
std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(sep);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) {
            return parts;
        }
        text.remove_prefix(at + 1);
    }
}

// Visits `root/rel`, then each parent directory up to and including `root`. The walk follows the
// group path itself rather than the file system, so it can never climb above the hierarchy.
template <class Visit>
void walk_up(const std::string& root, std::string rel, Visit visit) {
    // With a slash left at the end, the first cut below would remove only that slash and visit the
    // same directory twice.
    while (!rel.empty() && rel.back() == '/') {
        rel.pop_back();
    }
    std::string dir;
    for (;;) {
        dir.assign(root);
        if (!rel.empty()) {
            dir += '/';
            dir += rel;
        }
        visit(dir);
        if (rel.empty()) {
            return;
        }
        const auto slash = rel.rfind('/');
        // Cuts the last component: "a/b" becomes "a", then the empty string, which stands for
        // `root` and ends the loop after its visit.
        rel.resize(slash == std::string::npos ? 0 : slash);
    }
}

// Keeps the smallest quota seen so far, in whole processors rounded down: 250000 over 100000 gives
// 2, and a later 150000 over 100000 lowers it to 1. A zero period is ignored, since it cannot
// divide.
void lower_quota(std::optional<std::uint64_t>& quota, std::uint64_t limit, std::uint64_t period) {
    if (period == 0) {
        return;
    }
    const std::uint64_t q = limit / period;
    quota = quota ? std::min(*quota, q) : q;
}

// Version 2: every level from the group up to the root may cap the processor time.
std::optional<std::uint64_t> quota_v2(const CgroupRoots& roots, const std::string& group) {
    const std::string dir = group.empty() ? roots.sys_fs_cgroup : roots.sys_fs_cgroup + "/" + group;
    if (!exists(dir + "/cgroup.controllers")) {
        return std::nullopt;
    }
    std::optional<std::uint64_t> quota;
    walk_up(roots.sys_fs_cgroup, group, [&](const std::string& level) {
        // "200000 100000" means 2 processors. An unlimited level has the word "max" in place of
        // the limit, so it sets nothing, and the walk goes on to its parents.
        const auto first = read_first_line(level + "/cpu.max");
        if (!first) {
            return;
        }
        const std::string_view line = *first;
        const auto space = line.find(' ');
        if (space == std::string_view::npos) {
            return;
        }
        const auto limit = decimal_u64(line.substr(0, space));
        const auto period = decimal_u64(line.substr(space + 1));
        if (limit && period) {
            lower_quota(quota, *limit, *period);
        }
    });
    return quota;
}

// Undoes the octal escapes (\040 for a space, ...) of a mountinfo path field.
std::string unescape_mount_path(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && field.size() - i >= 4) {
            const auto octal = field.substr(i + 1, 3);
            if (std::all_of(octal.begin(), octal.end(),
                            [](char c) { return c >= '0' && c <= '7'; })) {
                // For \134 this is 1 * 64 + 3 * 8 + 4 = 92, a backslash.
                out.push_back(static_cast<char>((octal[0] - '0') * 64 + (octal[1] - '0') * 8 +
                                                (octal[2] - '0')));
                // The loop's own step passes the backslash, and these three pass the digits.
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

// Compares whole items, so "cpu" is found in "cpu,cpuacct" but not in "cpuset,cpuacct".
bool lists(std::string_view comma_list, std::string_view item) {
    for (auto part : split(comma_list, ',')) {
        if (part == item) {
            return true;
        }
    }
    return false;
}

struct V1Hierarchy {
    std::string root;
    std::string group;  // relative to root
    // The group's own cpu.cfs_quota_us, when finding the hierarchy already read it.
    std::optional<std::string> group_quota;
};

// The group path seen from a mount whose own root is `mount_root`: a mount of a sub-tree shows
// the group below that sub-tree.
std::string group_below_mount_root(const std::string& group, std::string_view mount_root) {
    // The group path comes without its leading slash, so the mount root must lose its own before
    // the two are compared. A mount root of "/" ends up empty and leaves the group as it is.
    while (!mount_root.empty() && mount_root.front() == '/') {
        mount_root.remove_prefix(1);
    }
    while (!mount_root.empty() && mount_root.back() == '/') {
        mount_root.remove_suffix(1);
    }
    if (mount_root.empty()) {
        return group;
    }
    if (group == mount_root) {
        return {};
    }
    if (group.size() > mount_root.size() && group.compare(0, mount_root.size(), mount_root) == 0 &&
        group[mount_root.size()] == '/') {
        // The slash test keeps the match on a component boundary: below "a/b", the group "a/b/c"
        // becomes "c", while "a/bc" does not match.
        return group.substr(mount_root.size() + 1);
    }
    return group;
}

// Tries the two usual directories first and reads the mount table only when neither holds the
// group. The first place where the group's directory is found wins.
std::optional<V1Hierarchy> find_v1_hierarchy(const CgroupRoots& roots, const std::string& group) {
    const auto under = [&](const std::string& root, const std::string& rel) {
        return is_directory(rel.empty() ? root : root + "/" + rel);
    };
    for (const char* name : {"/cpu", "/cpu,cpuacct"}) {
        const std::string root = roots.sys_fs_cgroup + name;
        // A quota file that opens shows the group is there: one read answers both questions.
        std::string dir = root;
        if (!group.empty()) {
            dir += '/';
            dir += group;
        }
        if (auto quota = read_whole_file(dir + "/cpu.cfs_quota_us")) {
            return V1Hierarchy{root, group, std::move(quota)};
        }
        // A group directory without a readable quota file is still accepted, because a parent
        // level may set a quota.
        if (is_directory(dir)) {
            return V1Hierarchy{root, group, std::nullopt};
        }
    }
    const auto mountinfo = read_file(roots.proc_self + "/mountinfo");
    if (!mountinfo) {
        return std::nullopt;
    }
    // Fields: id, parent, device, root, mount point, options, optional tags..., "-", file
    // system type, source, super options. Mounts are tried in the order the file lists them.
    for (auto line : split(*mountinfo, '\n')) {
        const auto fields = split(line, ' ');
        const auto dash = std::find(fields.begin(), fields.end(), std::string_view("-"));
        // Guards the indexing below: fields[3] and fields[4] must come before the dash, and
        // dash[3] must exist. The empty piece after the file's last newline is dropped here too.
        if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 4 ||
            dash - fields.begin() < 6) {
            continue;
        }
        // Version 1 mounts name their controllers in the super options; the exact type test leaves
        // out "cgroup2".
        if (dash[1] != "cgroup" || !lists(dash[3], "cpu")) {
            continue;
        }
        const std::string mount_point = unescape_mount_path(fields[4]);
        // The unescaped mount root is a temporary that lives until the end of this statement,
        // which is enough because the result is a string of its own.
        const std::string rel = group_below_mount_root(group, unescape_mount_path(fields[3]));
        if (under(mount_point, rel)) {
            return V1Hierarchy{mount_point, rel, std::nullopt};
        }
    }
    return std::nullopt;
}

std::optional<std::uint64_t> trimmed_number(const std::optional<std::string>& content) {
    if (!content) {
        return std::nullopt;
    }
    return decimal_u64(trim_blanks(*content));
}

std::optional<std::uint64_t> quota_v1(const CgroupRoots& roots, const std::string& group) {
    const auto hierarchy = find_v1_hierarchy(roots, group);
    if (!hierarchy) {
        return std::nullopt;
    }
    std::optional<std::uint64_t> quota;
    bool group_level = true;
    walk_up(hierarchy->root, hierarchy->group, [&](const std::string& level) {
        // An unlimited level says -1, which is no number: its period cannot matter.
        const auto limit = trimmed_number(group_level && hierarchy->group_quota
                                              ? hierarchy->group_quota
                                              : read_whole_file(level + "/cpu.cfs_quota_us"));
        // Cleared before the early return, so that an unlimited group's stored text is not taken
        // for its parent's quota.
        group_level = false;
        if (!limit) {
            return;
        }
        if (const auto period = trimmed_number(read_whole_file(level + "/cpu.cfs_period_us"))) {
            lower_quota(quota, *limit, *period);
        }
    });
    return quota;
}

}  // namespace

std::optional<std::uint64_t> cgroup_cpu_quota(const CgroupRoots& roots) {
    const auto table = read_whole_file(roots.proc_self + "/cgroup");
    if (!table) {
        return std::nullopt;
    }
    enum class Version { None, V1, V2 };
    Version version = Version::None;
    std::string group;
    for (auto line : split(*table, '\n')) {
        // A line reads "4:cpu,cpuacct:/a/b". Only the first two colons separate fields, so a path
        // with colons in it stays whole.
        const auto first = line.find(':');
        if (first == std::string_view::npos) {
            continue;
        }
        const auto second = line.find(':', first + 1);
        if (second == std::string_view::npos) {
            continue;
        }
        const auto controllers = line.substr(first + 1, second - first - 1);
        auto path = line.substr(second + 1);
        // Drops the leading slash, as the group is joined to a root with a slash of its own; the
        // root group "/" becomes empty. The test is needed because an empty view has no prefix to
        // remove.
        if (!path.empty()) {
            path.remove_prefix(1);
        }
        if (controllers.empty()) {
            // The unified hierarchy counts only when no cpu controller hierarchy is listed.
            if (version == Version::None) {
                version = Version::V2;
                group.assign(path);
            }
        } else if (lists(controllers, "cpu")) {
            // Replaces a unified entry found earlier, so the order of the lines does not matter
            // between the two versions.
            version = Version::V1;
            group.assign(path);
        }
    }
    std::optional<std::uint64_t> quota;
    if (version == Version::V2) {
        quota = quota_v2(roots, group);
    } else if (version == Version::V1) {
        quota = quota_v1(roots, group);
    }
    // Half a processor, 50000 over 100000, rounds down to 0, which would leave the caller with no
    // worker at all.
    if (quota && *quota == 0) {
        quota = 1;
    }
    return quota;
}

std::optional<std::uint64_t> available_processors(const CgroupRoots& roots) {
    std::uint64_t count = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    // The call fails when the kernel's mask does not fit in the fixed-size set; the count then
    // stays 0 and the online processors are used instead.
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        count = static_cast<std::uint64_t>(CPU_COUNT(&set));
    }
    if (count == 0) {
        const long online = sysconf(_SC_NPROCESSORS_ONLN);
        if (online > 0) {
            count = static_cast<std::uint64_t>(online);
        }
    }
    if (count == 0) {
        return std::nullopt;
    }
    // A quota is at least one processor, so with one it cannot lower the count.
    if (count == 1) {
        return count;
    }
    if (const auto quota = cgroup_cpu_quota(roots)) {
        // With 8 processors and a quota of 2 the result is 2; a quota of 16 leaves it at 8.
        count = std::min(count, *quota);
    }
    return count;
}

std::uint64_t default_worker_count(std::optional<std::uint64_t> threads_variable) {
    if (threads_variable) {
        // A given value is returned as it is, without being capped by the processors or the quota.
        return *threads_variable;
    }
    return available_processors().value_or(1);
}

}  // namespace tarnwick::runner
