// Named mutexes and named shared mappings, within a process and between processes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/win/runtime.h"
#include "platform/win/sync.h"

using nvrt::NamedMutex;
using nvrt::SharedMapping;

namespace {

// Checks how named locks and named mappings behave between two objects, two threads and two
// processes. Child forks a process that runs a body, reports with one byte and then stays until it
// is told to go on or is killed, so a test can act while the other side still holds something. The
// files behind the names lie in the locks and shm folders under RuntimeDir(), where the tests look
// at modes and presence directly. RuntimeDirScope moves that folder for the folder checks by
// changing the environment, which the whole process shares.
constexpr int kSyncBudgetMs = 10000;

// A forked child that runs body() and then waits (bounded) for one byte or the end of the pipe
// from the parent before it exits with body()'s result; it reports "ready" by writing one
// byte back.
class Child {
public:
    // The body runs on the child's copy of memory, so what it writes to ordinary variables never
    // reaches the parent; only its return value does, as the exit status.
    template <class Body>
    explicit Child(Body body) {
        int toChild[2], toParent[2];
        if (::pipe(toChild) != 0 || ::pipe(toParent) != 0) return;
        pid_ = ::fork();
        // Each side closes the pipe ends it does not use. If the child kept its copy of the write
        // end of toChild, it would never see the end of that pipe when the parent goes away.
        if (pid_ == 0) {
            ::close(toChild[1]);
            ::close(toParent[0]);
            // The body finishes before the byte is written, so a parent that has read it knows the
            // lock or mapping work is done.
            const int rc = body();
            char c = 'r';
            // _exit skips the static destructors and exit handlers copied from the test program.
            // Status 90 marks a parent that could not be told, apart from the small codes the
            // bodies return.
            if (::write(toParent[1], &c, 1) != 1) ::_exit(90);
            pollfd p{toChild[0], POLLIN, 0};
            ::poll(&p, 1, 30000);  // a word from the parent, or its end
            ::_exit(rc);
        }
        ::close(toChild[0]);
        ::close(toParent[1]);
        toChild_ = toChild[1];
        fromChild_ = toParent[0];
    }
    ~Child() {
        if (toChild_ >= 0) ::close(toChild_);
        if (fromChild_ >= 0) ::close(fromChild_);
        // Without the reaped_ test the signal could reach an unrelated process, because the system
        // may reuse a pid once it has been waited for. The wait after the kill keeps a zombie from
        // being left behind.
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool waitReady() {
        pollfd p{fromChild_, POLLIN, 0};
        char c = 0;
        // A child that died before reporting closes its end, so poll returns 1 but read gives 0
        // bytes, and the result is false without sitting out the time limit.
        return ::poll(&p, 1, kSyncBudgetMs) == 1 && ::read(fromChild_, &c, 1) == 1 && c == 'r';
    }
    // Lets the child go on to its exit.
    void tell(char c) { [[maybe_unused]] ssize_t n = ::write(toChild_, &c, 1); }
    // Only sends the signal; exitStatus() still has to collect the child.
    void kill() { ::kill(pid_, SIGKILL); }
    int exitStatus() {
        int status = 0;
        // 10000 / 5 gives 2000 tries of 5 ms, about ten seconds in all.
        for (int i = 0; i < kSyncBudgetMs / 5; ++i) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                // Follows the shell's convention for a death by signal: SIGKILL is 9, so a killed
                // child gives 137.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Still running after the time limit. reaped_ stays false, so the destructor kills the
        // child and collects it.
        return -1;
    }

private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    bool reaped_ = false;
};

mode_t modeOf(const std::string& path) {
    struct stat st {};
    // The mask keeps the set-id and sticky bits as well as the permissions, so an unexpected one
    // of those fails the comparison too. A missing file gives 0, which matches none of the
    // expected modes.
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool allZero(const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i]) return false;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// NamedMutex

TEST(NamedMutex, TwoObjectsOfOneProcessExcludeEachOther) {
    NamedMutex a("EVENTWND_MMFMUTEX"), b("EVENTWND_MMFMUTEX"), other("DWMINFO_ACCESS");
    ASSERT_TRUE(a.isOpen());
    ASSERT_TRUE(b.isOpen());
    // A wait of 0 tries once and returns, and success is WAIT_OBJECT_0, the same result a longer
    // wait gives.
    EXPECT_EQ(a.wait(0), WAIT_OBJECT_0);
    EXPECT_FALSE(b.tryLock());
    EXPECT_TRUE(other.tryLock());  // another name is another lock
    EXPECT_TRUE(a.release());
    EXPECT_TRUE(b.tryLock());
    EXPECT_FALSE(a.tryLock());
    EXPECT_TRUE(b.release());

    // The name of the mutex is the name of its file, and both file and folder must be open to this
    // user alone.
    const std::string file = nvrt::RuntimeDir() + "/locks/EVENTWND_MMFMUTEX";
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(nvrt::RuntimeDir() + "/locks"), 0700u);
}

TEST(NamedMutex, NestsForItsOwnerAndRefusesOthersRelease) {
    NamedMutex a("nest"), b("nest");
    EXPECT_FALSE(a.release());  // not held
    ASSERT_TRUE(a.tryLock());
    ASSERT_TRUE(a.tryLock());
    // Both start out true, the wrong answer, so the test fails if the thread does not store its
    // results.
    std::atomic<bool> otherTook{true}, otherReleased{true};
    std::thread other([&] {
        otherTook = a.tryLock();  // the same object, another thread: it waits its turn
        otherReleased = a.release();
    });
    other.join();
    EXPECT_FALSE(otherTook);
    EXPECT_FALSE(otherReleased);

    // Two locks need two releases: the first only lowers the count, the second gives the mutex up,
    // and a third is refused.
    EXPECT_TRUE(a.release());
    EXPECT_FALSE(b.tryLock());  // still held once
    EXPECT_TRUE(a.release());
    EXPECT_FALSE(a.release());
    EXPECT_TRUE(b.tryLock());
    b.release();
}

TEST(NamedMutex, WaitEndsAtItsTimeOut) {
    NamedMutex a("timeout"), b("timeout");
    ASSERT_TRUE(a.tryLock());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(b.wait(150), WAIT_TIMEOUT);
    // Only the lower bound is checked, since a busy machine may wake the waiter much later than
    // asked.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    a.release();
}

TEST(NamedMutex, WaiterTakesItWhenReleased) {
    NamedMutex a("handover"), b("handover");
    ASSERT_TRUE(a.tryLock());
    // 0 until the thread runs, 1 just before its wait, 2 once the wait has returned.
    std::atomic<int> stage{0};
    std::atomic<DWORD> result{WAIT_FAILED};
    std::thread waiter([&] {
        stage = 1;
        result = b.wait(kSyncBudgetMs);
        stage = 2;
        b.release();
    });
    for (int i = 0; i < 1000 && stage == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Stage 1 is set before the wait begins, so this pause gives the waiter time to get into it,
    // and time to return wrongly if the lock did not hold.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(stage, 1);  // still waiting while a holds it
    a.release();
    waiter.join();
    EXPECT_EQ(result, WAIT_OBJECT_0);
}

TEST(NamedMutex, RefusesBadNamesAndWorksOnlyWhenOpen) {
    NamedMutex m;
    EXPECT_EQ(m.wait(0), WAIT_FAILED);
    EXPECT_FALSE(m.release());
    // A name becomes a file name in the locks folder, so a slash or a dot name would lead out of
    // it or name a folder.
    for (const char* bad : {"", ".", "..", "a/b", "../escape"}) EXPECT_FALSE(m.open(bad)) << bad;
    // 255 bytes is the longest file name usual file systems take, so 256 is refused and 255 must
    // work.
    EXPECT_FALSE(m.open(std::string(256, 'n')));
    EXPECT_TRUE(m.open(std::string(255, 'n')));
    EXPECT_TRUE(m.tryLock());
    // Closed while still held, with no release before it.
    m.close();
    EXPECT_FALSE(m.isOpen());
    EXPECT_EQ(m.wait(0), WAIT_FAILED);
    NamedMutex again(std::string(255, 'n'));
    EXPECT_TRUE(again.tryLock());  // closing gave it up
}

// The parameter tells how the holder goes: false for being told to exit, true for being killed.
class NamedMutexAcrossProcesses : public ::testing::TestWithParam<bool> {};

TEST_P(NamedMutexAcrossProcesses, HolderExcludesOthersUntilItReleasesOrDies) {
    const bool holderDies = GetParam();
    Child holder([] {
        // Static so that the lock outlives the body. A local object would be destroyed on return,
        // before the ready byte is sent, and the parent would find the mutex free.
        static NamedMutex m("EVENTWND_MMFMUTEX");  // opened in the child: its own open file
        return m.tryLock() ? 0 : 1;
    });
    ASSERT_TRUE(holder.waitReady());
    // Made after the fork, so the child has no copy of its descriptor.
    NamedMutex mine("EVENTWND_MMFMUTEX");
    EXPECT_FALSE(mine.tryLock());
    EXPECT_EQ(mine.wait(50), WAIT_TIMEOUT);
    if (holderDies) {
        holder.kill();  // the kernel drops the lock with the process
        EXPECT_EQ(holder.exitStatus(), 128 + SIGKILL);
    } else {
        holder.tell('x');
        EXPECT_EQ(holder.exitStatus(), 0);
    }
    EXPECT_EQ(mine.wait(kSyncBudgetMs), WAIT_OBJECT_0);
    mine.release();
}

INSTANTIATE_TEST_SUITE_P(ReleasedOrDead, NamedMutexAcrossProcesses, ::testing::Values(false, true));

// ---------------------------------------------------------------------------------------------
// SharedMapping

TEST(SharedMapping, FreshMappingIsZeroAndSharedWithAnotherProcess) {
    constexpr size_t kSize = 1028;
    SharedMapping map;
    // Starts as true so that the false checked below must have been written by open().
    bool existed = true;
    ASSERT_TRUE(map.open("EVENTWND_MMFWNDARRAY", kSize, &existed));
    EXPECT_FALSE(existed);
    ASSERT_EQ(map.size(), kSize);
    EXPECT_TRUE(allZero(map.data(), kSize));
    EXPECT_EQ(modeOf(nvrt::RuntimeDir() + "/shm/EVENTWND_MMFWNDARRAY"), 0600u);
    EXPECT_EQ(modeOf(nvrt::RuntimeDir() + "/shm"), 0700u);
    std::memcpy(map.data(), "parent", 6);

    Child other([] {
        // The child opens the mapping by name and does not use the one it inherited through the
        // fork. This object closes when the body returns, yet the bytes last because the parent
        // still holds the mapping.
        SharedMapping m;
        bool there = false;
        if (!m.open("EVENTWND_MMFWNDARRAY", kSize, &there) || !there) return 1;
        if (std::memcmp(m.data(), "parent", 6) != 0) return 2;
        // Writes bytes 1023 to 1027, the very end, so the whole length is shown to be shared and
        // not just its start.
        std::memcpy(static_cast<char*>(m.data()) + kSize - 5, "child", 5);
        return 0;
    });
    ASSERT_TRUE(other.waitReady());
    other.tell('x');
    ASSERT_EQ(other.exitStatus(), 0);
    EXPECT_EQ(std::memcmp(static_cast<char*>(map.data()) + kSize - 5, "child", 5), 0);
}

TEST(SharedMapping, SmallerExistingMappingGrowsForALargerOpen) {
    SharedMapping small, large;
    ASSERT_TRUE(small.open("grow", 16));
    std::memcpy(small.data(), "0123456789abcdef", 16);
    bool existed = false;
    // small is still open here, so the existing contents must stay and only be extended: bytes 0
    // to 15 keep their text, bytes 16 to 8191 read as zero.
    ASSERT_TRUE(large.open("grow", 8192, &existed));
    EXPECT_TRUE(existed);
    EXPECT_EQ(large.size(), 8192u);
    EXPECT_EQ(std::memcmp(large.data(), "0123456789abcdef", 16), 0);
    EXPECT_TRUE(allZero(static_cast<char*>(large.data()) + 16, 8192 - 16));
    SharedMapping smallAgain;
    ASSERT_TRUE(smallAgain.open("grow", 4));  // a smaller open maps what it asked for
    EXPECT_EQ(smallAgain.size(), 4u);
    EXPECT_EQ(std::memcmp(smallAgain.data(), "0123", 4), 0);
}

TEST(SharedMapping, LastHolderToCloseTakesItAway) {
    const std::string file = nvrt::RuntimeDir() + "/shm/DWMINFO_MMF";
    SharedMapping first, second;
    ASSERT_TRUE(first.open("DWMINFO_MMF", 4));
    ASSERT_TRUE(second.open("DWMINFO_MMF", 4));
    // Nonzero bytes, so that contents surviving the last close would be caught by the zero check
    // at the end.
    std::memcpy(first.data(), "\x01\x02\x03\x04", 4);
    first.close();
    EXPECT_TRUE(exists(file));  // second still holds it
    EXPECT_EQ(std::memcmp(second.data(), "\x01\x02\x03\x04", 4), 0);
    second.close();
    EXPECT_FALSE(exists(file));
    bool existed = true;
    SharedMapping fresh;
    // With the last holder gone the same name starts over: it counts as new and reads as zero.
    ASSERT_TRUE(fresh.open("DWMINFO_MMF", 4, &existed));
    EXPECT_FALSE(existed);
    EXPECT_TRUE(allZero(fresh.data(), 4));
}

TEST(SharedMapping, RefusesBadNamesAndSizeZero) {
    SharedMapping m;
    EXPECT_FALSE(m.open("", 4));
    EXPECT_FALSE(m.open("a/b", 4));
    EXPECT_FALSE(m.open("..", 4));
    EXPECT_FALSE(m.open("zero", 0));
    // The same object went through all the refusals, and none of them may leave it half open.
    EXPECT_FALSE(m.isOpen());
    EXPECT_EQ(m.data(), nullptr);
}

namespace {

// NORVALE_RUNTIME_DIR names dir for the life of the object; the one before comes back afterwards.
class RuntimeDirScope {
public:
    explicit RuntimeDirScope(const std::string& dir) {
        // Copied into a string, because the pointer getenv returns may no longer be valid after
        // the setenv that follows.
        if (const char* v = std::getenv("NORVALE_RUNTIME_DIR")) m_before = v;
        ::setenv("NORVALE_RUNTIME_DIR", dir.c_str(), 1);
    }
    ~RuntimeDirScope() {
        // An unset variable is kept apart from one set to an empty text, so the environment comes
        // back exactly as it was.
        if (m_before) ::setenv("NORVALE_RUNTIME_DIR", m_before->c_str(), 1);
        else ::unsetenv("NORVALE_RUNTIME_DIR");
    }
    // A copy would put the old value back twice, the first time while the other object is still
    // meant to be in force.
    RuntimeDirScope(const RuntimeDirScope&) = delete;
    RuntimeDirScope& operator=(const RuntimeDirScope&) = delete;

private:
    std::optional<std::string> m_before;
};

}  // namespace

// The runtime folder is checked at every use: a link, or a folder others may write (as one made
// first by another account would be), is not used for locks or mappings, and nothing is put in it.
TEST(RuntimeFolder, OnlyARealFolderOfThisUserAloneIsUsed) {
    const std::string base = nvrt::RuntimeDir() + "/runtime-folder-test";
    // mkdir fails when the folder already exists, so the test counts on a runtime folder without
    // leftovers of an earlier run.
    ASSERT_EQ(::mkdir(base.c_str(), 0700), 0);
    const std::string own = base + "/own";
    ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
    // The link leads to the folder that is accepted under its own name, so a refusal can only come
    // from its being a link.
    const std::string link = base + "/link";
    ASSERT_EQ(::symlink(own.c_str(), link.c_str()), 0);
    const std::string open = base + "/open";
    ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
    // The wide mode is set by chmod because mkdir applies the umask: with 022, a 0777 asked of it
    // would end up as 0755.
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    const std::string groupWritable = base + "/group";
    ASSERT_EQ(::mkdir(groupWritable.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(groupWritable.c_str(), 0770), 0);
    struct Case {
        const char* what;
        std::string dir;
        bool used;
    };
    const Case cases[] = {
        {"a folder of this user alone", own, true},
        {"a link to it", link, false},
        {"writable by all", open, false},
        {"writable by the group", groupWritable, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Lasts for one round of the loop, so each case starts from the original setting.
        RuntimeDirScope scope(c.dir);
        EXPECT_EQ(nvrt::PrivateRuntimeSubdir("locks").empty(), !c.used);
        NamedMutex m;
        EXPECT_EQ(m.open("checked"), c.used);
        SharedMapping map;
        EXPECT_EQ(map.open("checked", 64), c.used);
        struct stat st {};
        // The link is left out because its target is own, where the first case has already made a
        // locks folder; a look through the link would find that one.
        if (!c.used && c.dir != link) {
            EXPECT_NE(::lstat((c.dir + "/locks").c_str(), &st), 0) << "nothing made in it";
        }
    }
    // A subfolder that is a link is refused as well.
    const std::string second = base + "/second";
    ASSERT_EQ(::mkdir(second.c_str(), 0700), 0);
    // The outer folder is acceptable this time, so only the check of the subfolder itself can
    // refuse it.
    ASSERT_EQ(::symlink(own.c_str(), (second + "/locks").c_str()), 0);
    RuntimeDirScope scope(second);
    EXPECT_TRUE(nvrt::PrivateRuntimeSubdir("locks").empty());
    EXPECT_FALSE(NamedMutex().open("checked"));
}

// A lock file kept taken by another holder (here another open file of this process, as a file
// planted and locked by someone else would be) gives up after the bound, and is had once free.
TEST(RuntimeFolder, LockFileWaitsAreBounded) {
    const std::string path = nvrt::PrivateRuntimeSubdir("locks") + "/kept";
    const int holder = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Opened a second time and not duplicated: flock locks belong to the open file, so two opens
    // exclude each other even in one process, while a duplicate would share the lock.
    const int waiter = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_GE(waiter, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    // The holder has it exclusively, so a shared request must run out of time just like an
    // exclusive one.
    for (int op : {LOCK_SH, LOCK_EX}) EXPECT_FALSE(nvrt::LockFileWithin(waiter, op, 200)) << op;
    bool taken = false;
    // The unlock may come before or after this thread starts waiting; both orders must end with
    // the lock taken. taken is a plain bool and is read only after the join.
    std::thread wait([&] { taken = nvrt::LockFileWithin(waiter, LOCK_EX, kSyncBudgetMs); });
    ::flock(holder, LOCK_UN);
    wait.join();
    EXPECT_TRUE(taken);
    ::close(waiter);
    ::close(holder);
}
