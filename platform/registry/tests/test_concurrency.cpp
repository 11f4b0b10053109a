// Several processes (and threads) on one hive at once: no write is lost and no reader ever sees a
// half-written file. The children are forked, so they share this test's registry folder.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "platform/registry/registry.h"
#include "platform/registry/tests/registry_testing.h"
#include "testsupport/testsupport.h"

namespace {

const char* const kKey = "Software\\Norvale\\Stress";

std::string valueName(int writer, int i) { return "w" + std::to_string(writer) + "_" + std::to_string(i); }
std::string valueData(int writer, int i) { return std::to_string(writer * 100000 + i); }

// Runs fn in a child process once the parent closes its end of the start pipe; the child's exit status is 0 when fn
// returned true.
pid_t spawn(const int start[2], const std::function<bool()>& fn) {
    pid_t pid = fork();
    if (pid == 0) {
        close(start[1]);  // else the pipe never reports its end
        char c;
        while (read(start[0], &c, 1) < 0 && errno == EINTR) {}
        _exit(fn() ? 0 : 1);
    }
    return pid;
}

int waitExit(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool writeMany(int writer, int count) {
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        // Alternate between the shared key and a key of this writer's own, so the file keeps
        // changing shape under the other writers.
        ok &= nvreg::setString(HKEY_CURRENT_USER, kKey, valueName(writer, i), valueData(writer, i)) == ERROR_SUCCESS;
        ok &= nvreg::setDword(HKEY_CURRENT_USER, std::string(kKey) + "\\own" + std::to_string(writer), "last",
                            static_cast<DWORD>(i)) == ERROR_SUCCESS;
    }
    return ok;
}

void expectAllWritten(int writers, int count) {
    EXPECT_EQ(regtest::dump(HKEY_CURRENT_USER).find("ERROR"), std::string::npos);
    EXPECT_EQ(nvreg::valueNames(HKEY_CURRENT_USER, kKey).size(), static_cast<size_t>(writers * count));
    for (int w = 0; w < writers; ++w) {
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(nvreg::getString(HKEY_CURRENT_USER, kKey, valueName(w, i)), valueData(w, i)) << valueName(w, i);
        EXPECT_EQ(nvreg::getDword(HKEY_CURRENT_USER, std::string(kKey) + "\\own" + std::to_string(w), "last"),
                  static_cast<DWORD>(count - 1));
    }
    EXPECT_NE(access((nvreg::hiveFile(HKEY_CURRENT_USER) + ".tmp").c_str(), F_OK), 0);
}

TEST(registryConcurrency, ProcessesWritingAtOnceLoseNothing) {
    const int writers = 3, count = 120;
    // This process has read the hive before the children change it: its cached copy must not
    // hide their writes.
    ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, "Software\\Norvale", "before", "1"), ERROR_SUCCESS);
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> kids;
    for (int w = 0; w < writers; ++w) kids.push_back(spawn(start, [w] { return writeMany(w, count); }));
    close(start[1]);  // all go at once
    close(start[0]);
    for (pid_t pid : kids) EXPECT_EQ(waitExit(pid), 0);
    expectAllWritten(writers, count);
    regtest::reparse(HKEY_CURRENT_USER);
    expectAllWritten(writers, count);
    EXPECT_EQ(nvreg::getString(HKEY_CURRENT_USER, "Software\\Norvale", "before"), "1");
}

TEST(registryConcurrency, ThreadsWritingAtOnceLoseNothing) {
    const int writers = 4, count = 60;
    std::vector<std::thread> threads;
    std::vector<char> ok(writers, 0);
    for (int w = 0; w < writers; ++w) threads.emplace_back([w, &ok] { ok[w] = writeMany(w, count); });
    for (auto& t : threads) t.join();
    for (int w = 0; w < writers; ++w) EXPECT_TRUE(ok[w]) << w;
    expectAllWritten(writers, count);
}

TEST(registryConcurrency, ReaderNeverSeesATornFile) {
    const int count = 250;
    ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, kKey, "anchor", "here"), ERROR_SUCCESS);
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    pid_t writer = spawn(start, [] { return writeMany(7, count); });
    close(start[1]);
    close(start[0]);

    size_t lastSeen = 0;
    int failures = 0;
    bool writerDone = false;
    int status = 0;
    for (int i = 0; i < 200000 && !writerDone && failures < 5; ++i) {
        LONG rc = ERROR_SUCCESS;
        nvreg::Key k;
        rc = RegOpenKeyEx(HKEY_CURRENT_USER, kKey, 0, KEY_READ, k.put());
        std::string anchor = rc == ERROR_SUCCESS ? regtest::query(k.get(), "anchor", nullptr, &rc) : "";
        if (rc != ERROR_SUCCESS || anchor != std::string("here\0", 5)) {
            ADD_FAILURE() << "read " << i << " gave " << rc;
            ++failures;
        }
        size_t n = nvreg::valueNames(HKEY_CURRENT_USER, kKey).size();
        if (n < lastSeen) {
            ADD_FAILURE() << "values went back from " << lastSeen << " to " << n;
            ++failures;
        }
        lastSeen = n;
        writerDone = waitpid(writer, &status, WNOHANG) == writer;
    }
    if (!writerDone) {
        ASSERT_EQ(waitpid(writer, &status, 0), writer);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(nvreg::valueNames(HKEY_CURRENT_USER, kKey).size(), static_cast<size_t>(count + 1));
}

}  // namespace
