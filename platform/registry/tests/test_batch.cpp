// Batches of changes: one replace of the hive file for all of them, seen by this thread at once
// and by everyone else only when written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <future>
#include <thread>

#include "platform/registry/registry.h"
#include "platform/registry/tests/registry_testing.h"
#include "testsupport/testsupport.h"

using namespace std::string_literals;

namespace {

const char* const kKey = "Software\\Norvale\\Batch";

// Gives 0 when the file cannot be read by stat. A rename onto the hive brings a different inode,
// so an equal number means the file was left in place.
ino_t inodeOf(HKEY root) {
    struct stat st {};
    return ::stat(nvreg::hiveFile(root).c_str(), &st) == 0 ? st.st_ino : 0;
}

// What another thread reads meanwhile (the calls of this thread see the batch).
std::optional<std::string> readElsewhere(const std::string& key, const std::string& name) {
    // The async policy forces a new thread; a deferred task would run inside get() on this thread
    // and see the batch. get() waits, so capturing by reference is sound.
    return std::async(std::launch::async, [&] { return nvreg::getString(HKEY_CURRENT_USER, key, name); }).get();
}

TEST(registryBatch, ManyChangesReplaceTheFileOnceAndOthersSeeThemOnlyThen) {
    ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, kKey, "old", "1"), ERROR_SUCCESS);
    ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, std::string(kKey) + "\\Gone", "x", "y"), ERROR_SUCCESS);
    const ino_t before = inodeOf(HKEY_CURRENT_USER);
    // Starts after the two setup writes, so only replaces made from the batch on are counted.
    regtest::ReplaceWatch watch(HKEY_CURRENT_USER);
    {
        nvreg::HiveBatch batch(HKEY_CURRENT_USER);
        for (int i = 0; i < 20; ++i)
            ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, std::string(kKey) + "\\K" + std::to_string(i), "v",
                                       std::to_string(i)),
                      ERROR_SUCCESS);
        ASSERT_EQ(nvreg::setDword(HKEY_CURRENT_USER, kKey, "d", 7), ERROR_SUCCESS);
        ASSERT_EQ(RegDeleteTree(HKEY_CURRENT_USER, (std::string(kKey) + "\\Gone").c_str()), ERROR_SUCCESS);
        ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, kKey, "old", "2"), ERROR_SUCCESS);
        // This thread reads what it changed; the file and the other threads still have the old state.
        EXPECT_EQ(nvreg::getString(HKEY_CURRENT_USER, kKey, "old"), "2");
        EXPECT_EQ(nvreg::getDword(HKEY_CURRENT_USER, kKey, "d"), 7u);
        // The batch adds K0 to K19 and removes Gone, so 20 subkeys remain out of 21.
        EXPECT_EQ(nvreg::subKeys(HKEY_CURRENT_USER, kKey).size(), 20u);
        EXPECT_EQ(readElsewhere(kKey, "old"), "1");
        EXPECT_EQ(readElsewhere(std::string(kKey) + "\\Gone", "x"), "y");
        EXPECT_EQ(inodeOf(HKEY_CURRENT_USER), before);
        EXPECT_EQ(batch.commit(), ERROR_SUCCESS);
        EXPECT_EQ(batch.commit(), ERROR_SUCCESS) << "a second commit changes nothing";
    }
    // By now commit has run three times, twice by hand and once in the destructor, yet the file
    // was replaced once.
    EXPECT_EQ(watch.replaces(), 1);
    EXPECT_EQ(readElsewhere(kKey, "old"), "2");
    EXPECT_EQ(readElsewhere(std::string(kKey) + "\\K19", "v"), "19");
    EXPECT_FALSE(readElsewhere(std::string(kKey) + "\\Gone", "x"));
    // What was written is what a fresh read of the file gives.
    const std::string dumped = regtest::dump(HKEY_CURRENT_USER);
    regtest::reparse(HKEY_CURRENT_USER);
    EXPECT_EQ(regtest::dump(HKEY_CURRENT_USER), dumped);
}

// One row of the table below: whether a second batch is opened inside the first, whether the value
// written differs from the stored "s", and how many replaces are expected once both batches are
// gone.
struct WriteCase {
    const char* what;
    bool nested;
    bool changes;
    int replaces;
};

TEST(registryBatch, OnlyTheOutermostBatchWritesAndOnlyWhenSomethingChanged) {
    ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, kKey, "same", "s"), ERROR_SUCCESS);
    const WriteCase cases[] = {
        {"changes", false, true, 1},
        {"nested changes", true, true, 1},
        {"values set to what they are", false, false, 0},
        {"nested, nothing changed", true, false, 0},
    };
    int n = 0;
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.what);
        regtest::ReplaceWatch watch(HKEY_CURRENT_USER);
        {
            nvreg::HiveBatch outer(HKEY_CURRENT_USER);
            // A batch can be neither copied nor moved, so the optional builds it in place. Being
            // declared after the outer one, it is also destroyed first, which keeps the nesting
            // order.
            std::optional<nvreg::HiveBatch> inner;
            if (c.nested) inner.emplace(HKEY_CURRENT_USER);
            // The counter gives each changing case its own value, "1" and then "2", neither equal
            // to the stored "s".
            const std::string value = c.changes ? std::to_string(++n) : "s";
            ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, kKey, "same", value), ERROR_SUCCESS);
            if (inner) {
                EXPECT_EQ(inner->commit(), ERROR_SUCCESS);
                EXPECT_EQ(watch.replaces(), 0) << "the inner batch leaves the writing to the outer one";
                EXPECT_EQ(readElsewhere(kKey, "same"), "s");
            }
        }
        // The block has ended, so the outer batch's destructor has done its commit and any write
        // is already in the queue.
        EXPECT_EQ(watch.replaces(), c.replaces);
        if (c.changes) {
            EXPECT_EQ(readElsewhere(kKey, "same"), std::to_string(n));
            // Puts "s" back so the next case starts from the same state. The count was checked
            // above and the next round makes a new watch, so this extra replace is not counted.
            ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, kKey, "same", "s"), ERROR_SUCCESS);
        }
    }
}

TEST(registryBatch, OtherThreadsWritesWaitForTheBatchAndAreKept) {
    // Declared outside the block because the future of std::async waits for its task when
    // destroyed. Inside, it would go before the batch and wait forever for a write that the batch
    // itself holds back.
    std::future<LONG> other;
    {
        nvreg::HiveBatch batch(HKEY_CURRENT_USER);
        ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, kKey, "mine", "1"), ERROR_SUCCESS);
        other = std::async(std::launch::async,
                           [] { return nvreg::setString(HKEY_CURRENT_USER, kKey, "theirs", "2"); });
        EXPECT_EQ(other.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
            << "a write of another thread waits while the batch is open";
    }
    // The batch has written and let go of the lock, so the waiting write can finish. It must build
    // on the file with "mine" in it, or one of the two values read below would be lost.
    EXPECT_EQ(other.get(), ERROR_SUCCESS);
    EXPECT_EQ(nvreg::getString(HKEY_CURRENT_USER, kKey, "mine"), "1");
    EXPECT_EQ(nvreg::getString(HKEY_CURRENT_USER, kKey, "theirs"), "2");
}

TEST(registryBatch, DamagedHiveRefusesEveryChangeAndStaysUntouched) {
    // The key line lacks its closing bracket, which makes the whole hive unreadable to the parser.
    const std::string damaged = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\A\n";
    regtest::replaceHive(HKEY_CURRENT_USER, damaged);
    {
        nvreg::HiveBatch batch(HKEY_CURRENT_USER);
        // Each change reports the damage itself, and commit repeats the same error, so a caller
        // that checks only the commit still learns of it.
        EXPECT_EQ(nvreg::setString(HKEY_CURRENT_USER, kKey, "v", "1"), ERROR_BADDB);
        EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, kKey), ERROR_BADDB);
        EXPECT_FALSE(nvreg::getString(HKEY_CURRENT_USER, kKey, "v"));
        EXPECT_EQ(batch.commit(), ERROR_BADDB);
    }
    // Read after the batch is destroyed, so it covers the destructor's commit as well as the
    // explicit one.
    EXPECT_EQ(testsupport::readFile(nvreg::hiveFile(HKEY_CURRENT_USER)), damaged);
    // The object's own address serves as a handle that is not null but belongs to no open key.
    // Only the address is taken, which is allowed before the constructor has run.
    nvreg::HiveBatch closed(reinterpret_cast<HKEY>(&closed));
    EXPECT_EQ(closed.commit(), ERROR_INVALID_HANDLE);
}

}  // namespace
