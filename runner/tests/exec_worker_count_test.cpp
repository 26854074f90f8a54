/*
 * Builds small directory trees that imitate /proc/self and /sys/fs/cgroup, and checks what
 * cgroup_cpu_quota and available_processors derive from them. A test writes the group membership
 * with proc() and the limits with sys(), then passes roots_ to the function under test. Many tests
 * rewrite a file and call again, so they also rely on the files being read anew at each call.
 * Expected quotas are whole processors: quota divided by period, rounded down, with the smallest
 * limit between the group and the top of its hierarchy winning.
 */
#include "exec/worker_count.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::runner {
namespace {

namespace fs = std::filesystem;

// A fake /proc/self and /sys/fs/cgroup under a temporary directory.
class FakeCgroupTree : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the trailing X characters in place, so the pattern has to be a writable
        // string, and base_ can take the final name only after the call.
        std::string pattern = (fs::temp_directory_path() / "exec_cgroup_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        base_ = pattern;
        roots_.proc_self = (base_ / "proc_self").string();
        roots_.sys_fs_cgroup = (base_ / "sys_fs_cgroup").string();
        fs::create_directories(roots_.proc_self);
        fs::create_directories(roots_.sys_fs_cgroup);
    }
    void TearDown() override { fs::remove_all(base_); }

    // Creates missing parent directories first, because an ofstream does not. Writing to an
    // existing path replaces its content, which is how tests change a limit between two calls. The
    // temporary stream closes at the end of the statement, so the content is in the file before
    // the function under test reads it.
    void write(const fs::path& path, const std::string& content) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << content;
    }
    void proc(const std::string& name, const std::string& content) {
        write(fs::path(roots_.proc_self) / name, content);
    }
    // `rel` must not start with a slash: joining an absolute path with `/` would drop the fake
    // root and name a real file.
    void sys(const std::string& rel, const std::string& content) {
        write(fs::path(roots_.sys_fs_cgroup) / rel, content);
    }

    fs::path base_;
    CgroupRoots roots_;
};

// The group itself says "max", its parent 350000 / 100000 = 3.5 and the root 8, so the result is
// 3. Once the group gets 250000 / 100000 = 2.5, its own limit is the smallest and the result is 2.
TEST_F(FakeCgroupTree, VersionTwoTakesTheSmallestLimitOnTheWayUp) {
    proc("cgroup", "0::/outer/inner\n");
    sys("outer/inner/cgroup.controllers", "cpu io\n");
    sys("outer/inner/cpu.max", "max 100000\n");
    sys("outer/cpu.max", "350000 100000\n");
    sys("cpu.max", "800000 100000\n");
    EXPECT_EQ(cgroup_cpu_quota(roots_), 3u);

    sys("outer/inner/cpu.max", "250000 100000\n");
    EXPECT_EQ(cgroup_cpu_quota(roots_), 2u);
}

TEST_F(FakeCgroupTree, VersionTwoWithoutLimits) {
    proc("cgroup", "0::/grp\n");
    sys("grp/cgroup.controllers", "");
    sys("grp/cpu.max", "max 100000\n");
    EXPECT_EQ(cgroup_cpu_quota(roots_), std::nullopt) << "max is no limit";

    sys("grp/cpu.max", "200000 0\n");
    EXPECT_EQ(cgroup_cpu_quota(roots_), std::nullopt) << "a zero period sets nothing";

    sys("grp/cpu.max", "200000 100000\n");
    // The limit just written would give 2, so a missing quota can only come from the removed file.
    fs::remove(fs::path(roots_.sys_fs_cgroup) / "grp/cgroup.controllers");
    EXPECT_EQ(cgroup_cpu_quota(roots_), std::nullopt) << "no cgroup.controllers, no quota";
}

TEST_F(FakeCgroupTree, VersionTwoReadsOnlyTheFirstLineHoweverLong) {
    proc("cgroup", "0::/grp\n");
    sys("grp/cgroup.controllers", "cpu\n");
    struct Case {
        std::string content;
        std::optional<std::uint64_t> quota;
    };
    // Zeros in front of a number do not change its value, so 5000 of them lengthen the line while
    // the quota stays 2. In the last case the first line is empty, and the valid limit on the
    // second line does not count.
    const std::vector<Case> cases = {
        {"250000 100000", 2},
        {"250000 100000\n100000 100000\n", 2},
        {"250000 100000\nnot a second limit", 2},
        // Longer than one read: the line goes on across reads.
        {std::string(5000, '0') + "250000 100000\n", 2},
        {"250000 " + std::string(5000, '0') + "100000", 2},
        {"\n250000 100000\n", std::nullopt},
    };
    for (const Case& c : cases) {
        sys("grp/cpu.max", c.content);
        EXPECT_EQ(cgroup_cpu_quota(roots_), c.quota) << c.content;
    }
}

TEST_F(FakeCgroupTree, VersionTwoAtTheRootAndBelowOneProcessor) {
    proc("cgroup", "0::/\n");
    sys("cgroup.controllers", "cpu\n");
    // 50000 / 100000 rounds down to 0, which is raised to 1 so that there is still a processor to
    // work with.
    sys("cpu.max", "50000 100000\n");
    EXPECT_EQ(cgroup_cpu_quota(roots_), 1u) << "a quota of 0 counts as 1";
}

TEST_F(FakeCgroupTree, VersionOneUnderTheCpuHierarchies) {
    // Each line is id:controllers:path. The memory line and the "0::" line name other paths and
    // must not be picked. The group's quota has a leading space and still reads as 3, and the -1
    // of its parent sets no limit.
    proc("cgroup", "4:memory:/elsewhere\n3:cpu,cpuacct:/jobs/one\n0::/unified\n");
    sys("cpu,cpuacct/jobs/one/cpu.cfs_quota_us", " 300000\n");
    sys("cpu,cpuacct/jobs/one/cpu.cfs_period_us", "100000\n");
    sys("cpu,cpuacct/jobs/cpu.cfs_quota_us", "-1\n");
    sys("cpu,cpuacct/jobs/cpu.cfs_period_us", "100000\n");
    EXPECT_EQ(cgroup_cpu_quota(roots_), 3u);

    // The plain "cpu" hierarchy comes first when the group exists there too.
    sys("cpu/jobs/one/cpu.cfs_quota_us", "100000\n");
    // The cpu,cpuacct tree still says 3, so a result of 1 shows that the plain directory was
    // chosen.
    sys("cpu/jobs/one/cpu.cfs_period_us", "100000\n");
    EXPECT_EQ(cgroup_cpu_quota(roots_), 1u);

    // A level whose quota is no number sets nothing, whatever its period.
    sys("cpu/jobs/one/cpu.cfs_quota_us", "-1\n");
    // The group's level is passed over and the walk goes on to /jobs, where 200000 / 100000 gives
    // 2.
    sys("cpu/jobs/one/cpu.cfs_period_us", "garbage");
    sys("cpu/jobs/cpu.cfs_quota_us", "200000\n");
    sys("cpu/jobs/cpu.cfs_period_us", "100000\n");
    EXPECT_EQ(cgroup_cpu_quota(roots_), 2u);

    // The group's own directory without a quota file still chooses its hierarchy.
    fs::remove(fs::path(roots_.sys_fs_cgroup) / "cpu/jobs/one/cpu.cfs_quota_us");
    // The period file keeps the group's directory in place. Had the search moved on to
    // cpu,cpuacct, the answer would be 3 instead of the parent's 5.
    sys("cpu/jobs/cpu.cfs_quota_us", "500000\n");
    EXPECT_EQ(cgroup_cpu_quota(roots_), 5u);
}

TEST_F(FakeCgroupTree, FilesLongerThanOneReadAreReadWhole) {
    // Lines for named hierarchies without a cpu controller, at least 9000 bytes in total, so that
    // the cpu line can stand far behind or far ahead of them.
    const std::string filler_lines = [] {
        std::string lines;
        for (int i = 0; lines.size() < 9000; ++i) {
            lines += std::to_string(i + 10) + ":name=filler" + std::to_string(i) + ":/\n";
        }
        return lines;
    }();
    sys("cpu/grp/cpu.cfs_period_us", "100000\n");
    struct Case {
        std::string cgroup;
        std::string quota;
        std::optional<std::uint64_t> expected;
    };
    // 4090 spaces and "300000" make 4096 bytes. With "3000001" the file has 4097, and the last
    // digit turns 3 into 3000001 / 100000 = 30; stopping after 4096 bytes would still give 3.
    const std::vector<Case> cases = {
        {"3:cpu:/grp\n", "300000\n", 3},
        {filler_lines + "3:cpu:/grp\n", "300000\n", 3},
        {"3:cpu:/grp\n" + filler_lines, std::string(4096, ' ') + "300000\n", 3},
        // A whole number of reads' worth, and one byte more that changes the number.
        {"3:cpu:/grp\n", std::string(4090, ' ') + "300000", 3},
        {"3:cpu:/grp\n", std::string(4090, ' ') + "3000001", 30},
    };
    for (const Case& c : cases) {
        proc("cgroup", c.cgroup);
        sys("cpu/grp/cpu.cfs_quota_us", c.quota);
        EXPECT_EQ(cgroup_cpu_quota(roots_), c.expected)
            << c.cgroup.size() << " bytes of cgroup, quota " << c.quota.size() << " bytes";
    }
}

TEST_F(FakeCgroupTree, VersionOneEntryWinsOverVersionTwoAndTheLastOneCounts) {
    sys("cpu/first/cpu.cfs_quota_us", "100000\n");
    sys("cpu/first/cpu.cfs_period_us", "100000\n");
    sys("cpu/second/cpu.cfs_quota_us", "200000\n");
    sys("cpu/second/cpu.cfs_period_us", "100000\n");
    sys("v2/cgroup.controllers", "");
    sys("v2/cpu.max", "700000 100000\n");

    // The version 2 group would give 7, so a 1 in either order of lines shows that the version 1
    // entry wins. With two cpu entries the later one, /second, gives 2.
    proc("cgroup", "0::/v2\n5:cpu:/first\n");
    EXPECT_EQ(cgroup_cpu_quota(roots_), 1u);
    proc("cgroup", "5:cpu:/first\n0::/v2\n");
    EXPECT_EQ(cgroup_cpu_quota(roots_), 1u);
    proc("cgroup", "5:cpu:/first\n6:cpu:/second\n");
    EXPECT_EQ(cgroup_cpu_quota(roots_), 2u);
    proc("cgroup", "0::/v2\n2:cpuacct:/first\n");
    EXPECT_EQ(cgroup_cpu_quota(roots_), 7u) << "cpuacct alone is not the cpu controller";
}

TEST_F(FakeCgroupTree, VersionOneMountPointFromMountinfo) {
    // The space in the directory name matters: mountinfo writes it as \040, which has to be turned
    // back before the path can be opened.
    const fs::path mount = base_ / "mnt" / "cpu ctl";
    write(mount / "grp/cpu.cfs_quota_us", "400000");
    write(mount / "grp/cpu.cfs_period_us", "100000");
    write(mount / "cpu.cfs_quota_us", "200000");
    write(mount / "cpu.cfs_period_us", "100000");
    std::string escaped = mount.string();
    escaped.replace(escaped.find(' '), 1, "\\040");
    proc("cgroup", "7:cpu:/grp\n");
    proc("mountinfo",
         "31 22 0:28 / /somewhere rw,relatime - tmpfs tmpfs rw\n"
         "33 31 0:30 / " +
             (base_ / "acct").string() +
             " rw - cgroup cgroup rw,cpuacct\n"
             "32 31 0:29 / " +
             escaped + " rw,relatime shared:9 - cgroup cgroup rw,cpu\n");
    // The group allows 4 and the mount point itself 2, so the walk reaches the top of the mount.
    // Nothing was written under the fake /sys/fs/cgroup, so the limits can only have been found
    // through mountinfo, past the cpuacct mount listed earlier.
    EXPECT_EQ(cgroup_cpu_quota(roots_), 2u);
}

TEST_F(FakeCgroupTree, NothingToReadMeansNoQuota) {
    EXPECT_EQ(cgroup_cpu_quota(roots_), std::nullopt) << "no cgroup file";
    proc("cgroup", "garbage without colons\n1:name=systemd:/\n");
    EXPECT_EQ(cgroup_cpu_quota(roots_), std::nullopt);
    // The line is well formed and names the cpu controller, but no directory exists for its path.
    proc("cgroup", "3:cpu:/missing\n");
    EXPECT_EQ(cgroup_cpu_quota(roots_), std::nullopt) << "group under no hierarchy";
}

TEST_F(FakeCgroupTree, QuotaCapsTheProcessorCount) {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
    const auto affinity = static_cast<std::uint64_t>(CPU_COUNT(&set));

    EXPECT_EQ(available_processors(roots_), affinity) << "no control group: the affinity mask";
    proc("cgroup", "0::/\n");
    sys("cgroup.controllers", "");
    sys("cpu.max", "100000 100000\n");
    EXPECT_EQ(available_processors(roots_), 1u);
    // 100000000 / 100000 = 1000 processors, more than the affinity mask allows on a machine with
    // fewer, so the mask's count stands: a quota lowers the count and does not raise it.
    sys("cpu.max", "100000000 100000\n");
    EXPECT_EQ(available_processors(roots_), affinity);
}

}  // namespace
}  // namespace tarnwick::runner
