// The file classes: plain, cached and in-memory files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "local/talfile.h"
#include "testsupport/testsupport.h"

using testsupport::TempDir;

namespace {

std::string Bytes(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    return s;
}

// A cache whose buffer cannot be had above a size, as on a machine short of memory.
class LimitedCache : public CFileCache {
public:
    LimitedCache(long want, size_t limit) : CFileCache(want), m_limit(limit) {}
    std::vector<size_t> asked;

protected:
    unsigned char* AllocateBuffer(size_t size) override {
        asked.push_back(size);
        return size > m_limit ? nullptr : CFileCache::AllocateBuffer(size);
    }

private:
    size_t m_limit;
};

// A cache that tells how large its file is so far (the file has no name yet while it is written).
class PeekCache : public CFileCache {
public:
    using CFileCache::CFileCache;
    long FileSize() const {
        struct stat st;
        return m_fd >= 0 && ::fstat(m_fd, &st) == 0 ? static_cast<long>(st.st_size) : -1;
    }
};

// The regular files and links in a folder, by name.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.is_regular_file() || e.is_symlink()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(FileBasic, OpenCreateReadWriteSeek) {
    TempDir dir;
    const std::string path = dir.file("plain.bin");
    CFileBasic f;
    EXPECT_EQ(f.Open(path.c_str(), 0), E_FAIL);  // writing needs an existing file
    EXPECT_EQ(f.Open(path.c_str(), 1), E_FAIL);
    ASSERT_EQ(f.Create(path.c_str()), 0);
    EXPECT_EQ(f.Write("hello world", 11), 11);
    EXPECT_EQ(f.Seek(0, 2), 11);
    f.Close();
    ASSERT_EQ(f.Open(path.c_str(), 1), 0);
    char buf[32] = {};
    EXPECT_EQ(f.Seek(6, 0), 6);
    EXPECT_EQ(f.Read(buf, 32), 5);
    EXPECT_STREQ(buf, "world");
    EXPECT_EQ(f.Read(buf, 32), 0);  // end of file
    EXPECT_EQ(f.Seek(-3, 2), 8);
    EXPECT_EQ(f.Seek(1, 1), 9);
    // Create on an existing file empties it.
    ASSERT_EQ(f.Create(path.c_str()), 0);
    f.Close();
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
}

TEST(FileBasic, BadArgumentsAndClosedObjectsGiveMinusOne) {
    TempDir dir;
    const std::string path = dir.file("f.bin");
    testsupport::writeFile(path, "abcdef");
    CFileBasic closed;
    char buf[8];
    EXPECT_EQ(closed.Read(buf, 4), -1);
    EXPECT_EQ(closed.Write(buf, 4), -1);
    EXPECT_EQ(closed.Seek(0, 0), -1);
    EXPECT_EQ(closed.Open(nullptr, 1), E_FAIL);
    EXPECT_EQ(closed.Open("", 1), E_FAIL);
    EXPECT_EQ(closed.Open(dir.path().c_str(), 1), E_FAIL);  // a folder is no file

    CFileBasic f;
    ASSERT_EQ(f.Open(path.c_str(), 1), 0);
    EXPECT_EQ(f.Read(nullptr, 4), -1);
    EXPECT_EQ(f.Read(buf, -1), -1);
    EXPECT_EQ(f.Read(buf, 0), 0);
    EXPECT_EQ(f.Seek(0, 7), -1);
    EXPECT_EQ(f.Seek(-100, 0), -1);
    EXPECT_EQ(f.Write(buf, 2), -1);  // opened for reading
}

TEST(FileCache, BufferHalvesUntilItCanBeHad) {
    TempDir dir;
    const std::string path = dir.file("c.bin");
    testsupport::writeFile(path, "x");
    LimitedCache cache(100000, 30000);
    ASSERT_EQ(cache.Open(path.c_str(), 1), 0);
    EXPECT_EQ(cache.BufferSize(), 25000);
    EXPECT_EQ(cache.asked, (std::vector<size_t>{100000, 50000, 25000}));

    CFileCache none(0);
    EXPECT_EQ(none.Open(path.c_str(), 1), E_OUTOFMEMORY);
    CFileCache negative(-5);
    EXPECT_EQ(negative.Open(path.c_str(), 1), E_OUTOFMEMORY);
    LimitedCache never(64, 0);
    EXPECT_EQ(never.Open(path.c_str(), 1), E_OUTOFMEMORY);
    EXPECT_EQ(never.asked.back(), 1u);
}

TEST(FileCache, ReadsPastTheEndGiveZero) {
    TempDir dir;
    const std::string path = dir.file("six.bin");
    testsupport::writeFile(path, "123456");
    for (long bufferSize : {4L, 6L, 100L}) {
        SCOPED_TRACE(bufferSize);
        CFileCache f(bufferSize);
        ASSERT_EQ(f.Open(path.c_str(), 1), 0);
        char buf[16] = {};
        EXPECT_EQ(f.Read(buf, 10), 0);
        EXPECT_EQ(std::string(buf, 6), "123456");  // what was there arrived, uncounted
        unsigned char c;
        EXPECT_EQ(f.NextChar(&c), -1);
        EXPECT_EQ(f.Read(buf, 1), 0);
    }
}

TEST(FileCache, ReadsAcrossBufferFillsAndBytewise) {
    TempDir dir;
    const std::string path = dir.file("data.bin");
    const std::string data = Bytes(1000);
    testsupport::writeFile(path, data);
    CFileCache f(64);
    ASSERT_EQ(f.Open(path.c_str(), 1), 0);
    std::string got(300, '\0');
    ASSERT_EQ(f.Read(got.data(), 300), 300);
    EXPECT_EQ(got, data.substr(0, 300));
    unsigned char c = 0;
    for (size_t i = 300; i < 1000; ++i) {
        ASSERT_EQ(f.NextChar(&c), 0);
        ASSERT_EQ(c, static_cast<unsigned char>(data[i]));
    }
    f.UnGetChar();
    ASSERT_EQ(f.NextChar(&c), 0);
    EXPECT_EQ(c, static_cast<unsigned char>(data[999]));
    EXPECT_EQ(f.NextChar(&c), -1);
}

TEST(FileCache, SeekHonoursEveryOrigin) {
    TempDir dir;
    const std::string path = dir.file("seek.bin");
    const std::string data = Bytes(500);
    testsupport::writeFile(path, data);
    CFileCache f(100);
    ASSERT_EQ(f.Open(path.c_str(), 1), 0);
    EXPECT_EQ(f.Seek(0, 0), 0);  // nothing filled yet: no read needed
    unsigned char c;
    ASSERT_EQ(f.Seek(10, 0), 0);
    ASSERT_EQ(f.NextChar(&c), 0);
    EXPECT_EQ(c, static_cast<unsigned char>(data[10]));
    ASSERT_EQ(f.Seek(20, 1), 0);  // from 11
    ASSERT_EQ(f.NextChar(&c), 0);
    EXPECT_EQ(c, static_cast<unsigned char>(data[31]));
    ASSERT_EQ(f.Seek(200, 1), 0);  // from 32: outside the buffer, refilled
    ASSERT_EQ(f.NextChar(&c), 0);
    EXPECT_EQ(c, static_cast<unsigned char>(data[232]));
    EXPECT_EQ(f.Tell(), 233);
    EXPECT_EQ(f.Seek(0, 2), -1);  // the end: nothing left to fill
    ASSERT_EQ(f.Seek(250, 0), 0);
    ASSERT_EQ(f.Seek(40, 1), 0);  // from 250, and 290 lies in the buffer filled at 250
    ASSERT_EQ(f.NextChar(&c), 0);
    EXPECT_EQ(c, static_cast<unsigned char>(data[290]));
    EXPECT_EQ(f.Seek(-1, 1), E_INVALIDARG);
    EXPECT_EQ(f.Seek(0, 3), -1);
    ASSERT_EQ(f.Seek(5, 0), 0);
    std::string got(3, '\0');
    ASSERT_EQ(f.Read(got.data(), 3), 3);
    EXPECT_EQ(got, data.substr(5, 3));
}

TEST(FileCache, WritesFlushInBetweenAndOnClose) {
    TempDir dir;
    const std::string small = dir.file("five.bin");
    {
        PeekCache f(16);
        ASSERT_EQ(f.Create(small.c_str()), 0);
        EXPECT_EQ(f.Write("12345", 5), 5);
        EXPECT_EQ(f.FileSize(), 0);  // still waiting in the buffer
        f.Close();
        struct stat st;
        ASSERT_EQ(stat(small.c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 5);
    }
    const std::string big = dir.file("big.bin");
    const std::string data = Bytes(1000);
    {
        PeekCache f(64);
        ASSERT_EQ(f.Create(big.c_str()), 0);
        EXPECT_EQ(f.Write(data.data(), 300), 300);
        EXPECT_GE(f.FileSize(), 256);  // flushed on the way
        for (size_t i = 300; i < 1000; ++i) ASSERT_EQ(f.WrChar(static_cast<unsigned char>(data[i])), 0);
        // Rewrite a byte in the middle, then go on at the end.
        ASSERT_EQ(f.Seek(10, 0), 0);
        ASSERT_EQ(f.WrChar('Z'), 0);
        ASSERT_EQ(f.Seek(0, 2), 0);
        ASSERT_EQ(f.Write("END", 3), 3);
    }  // the destructor flushes
    std::string expect = data + "END";
    expect[10] = 'Z';
    EXPECT_EQ(testsupport::readFile(big), expect);
}

TEST(FileCache, WrongModeAndBadArguments) {
    TempDir dir;
    const std::string path = dir.file("m.bin");
    testsupport::writeFile(path, "abc");
    char buf[4];
    CFileCache closed(32);
    unsigned char c;
    EXPECT_EQ(closed.Read(buf, 1), -1);
    EXPECT_EQ(closed.Write(buf, 1), -1);
    EXPECT_EQ(closed.NextChar(&c), -1);
    EXPECT_EQ(closed.WrChar('a'), -1);
    EXPECT_EQ(closed.Seek(0, 0), -1);
    closed.UnGetChar();  // nothing to step back over

    CFileCache reader(32);
    ASSERT_EQ(reader.Open(path.c_str(), 1), 0);
    reader.UnGetChar();  // at the start of the buffer: no step back
    EXPECT_EQ(reader.Write("x", 1), -1);
    EXPECT_EQ(reader.WrChar('x'), -1);
    EXPECT_EQ(reader.Read(nullptr, 2), -1);
    EXPECT_EQ(reader.Read(buf, -2), -1);
    EXPECT_EQ(reader.NextChar(nullptr), -1);
    ASSERT_EQ(reader.NextChar(&c), 0);
    EXPECT_EQ(c, 'a');

    CFileCache writer(32);
    ASSERT_EQ(writer.Create(dir.file("w.bin").c_str()), 0);
    EXPECT_EQ(writer.Read(buf, 1), -1);
    EXPECT_EQ(writer.NextChar(&c), -1);
    EXPECT_EQ(writer.Write(nullptr, 3), -1);
    EXPECT_EQ(writer.Write(buf, -3), -1);
    EXPECT_EQ(writer.Seek(-1, 0), E_INVALIDARG);
}

TEST(FileMemory, WritesSeeksAndHandsOverItsBuffer) {
    CFileMemory mem;
    EXPECT_EQ(mem.Open("name", 1), E_UNEXPECTED);
    EXPECT_EQ(mem.Create("name"), E_UNEXPECTED);
    char buf[8];
    EXPECT_EQ(mem.Read(buf, 1), -1);
    EXPECT_EQ(mem.Write(buf, 1), -1);
    EXPECT_EQ(mem.Seek(0, 0), -1);
    EXPECT_EQ(mem.Open(static_cast<os_buffer*>(nullptr), 1), E_UNEXPECTED);

    ASSERT_EQ(mem.Create(static_cast<os_buffer*>(nullptr)), 0);
    EXPECT_EQ(mem.Write("abc", 3), 3);
    EXPECT_EQ(mem.Write("defg", 4), 4);
    EXPECT_EQ(mem.Write("h", 1), 1);
    EXPECT_EQ(mem.Seek(0, 2), 8);
    EXPECT_EQ(mem.Seek(2, 0), 2);
    EXPECT_EQ(mem.Read(buf, 8), 6);
    EXPECT_EQ(std::string(buf, 6), "cdefgh");
    EXPECT_EQ(mem.Seek(-9, 2), -1);
    EXPECT_EQ(mem.Seek(2, 2), 10);  // past the end, as in a file: the gap fills with zeros
    EXPECT_EQ(mem.Read(buf, 1), 0);
    EXPECT_EQ(mem.Write("i", 1), 1);
    EXPECT_EQ(mem.Seek(0, 2), 11);
    EXPECT_EQ(mem.Read(nullptr, 2), -1);
    EXPECT_EQ(mem.Write(buf, -1), -1);
    os_buffer* taken = mem.Detach();
    ASSERT_NE(taken, nullptr);
    mem.Close();  // leaves the handed-over buffer alone
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(taken->data()), taken->size()), std::string("abcdefgh\0\0i", 11));
    delete taken;
}

TEST(FileMemory, CallersBufferIsWrittenAtItsPositionAndNeverFreed) {
    os_buffer caller("0123456789", 10);
    ASSERT_EQ(caller.seek(4, 0), 4);
    {
        CFileMemory mem;
        ASSERT_EQ(mem.Open(&caller, 0), 0);  // mode 0 writes
        EXPECT_EQ(mem.Write("ab", 2), 2);
        mem.Close();
        ASSERT_EQ(mem.Open(&caller, 1), 0);  // reads on from where the buffer stands
        char buf[8] = {};
        EXPECT_EQ(mem.Read(buf, 8), 4);
        EXPECT_EQ(std::string(buf, 4), "6789");
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(caller.data()), caller.size()), "0123ab6789");
}

// A file made by Create replaces what stood under its name: a link planted there is replaced, its
// target keeps its bytes; the new file has the mode the umask leaves and no leftover stays beside it.
TEST(FileBasic, CreateReplacesAPlantedLinkInsteadOfWritingThroughIt) {
    TempDir dir;
    const std::string target = dir.file("victim.txt");
    testsupport::writeFile(target, "precious");
    const std::string name = dir.file("saved.bin");
    ASSERT_EQ(::symlink(target.c_str(), name.c_str()), 0);
    const mode_t before = ::umask(027);
    {
        CFileCache f(64);
        ASSERT_EQ(f.Create(name.c_str()), 0);
        EXPECT_EQ(f.Write("new bytes", 9), 9);
    }
    ::umask(before);
    EXPECT_EQ(testsupport::readFile(target), "precious");
    struct stat st;
    ASSERT_EQ(::lstat(name.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(testsupport::readFile(name), "new bytes");
    // Only the two names: nothing of the making is left in the folder.
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.is_regular_file() || e.is_symlink();
    EXPECT_EQ(entries, 2);
    // A folder under the name is not replaced.
    const std::string folder = dir.file("folder");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    CFileBasic f;
    EXPECT_EQ(f.Create(folder.c_str()), E_FAIL);
    EXPECT_EQ(f.Create(dir.file("no/such/folder/x.bin").c_str()), E_FAIL);
}

// A file made by Create takes its name only once it is finished: while it is written the name
// keeps what it held, Close or Commit puts the new bytes there, Discard leaves the older file.
TEST(FileBasic, ACreatedFileTakesTheNameOnlyWhenFinished) {
    TempDir dir;
    const std::string name = dir.file("image.bin");
    const std::string older = "older bytes", data = Bytes(300);
    const struct {
        const char* what;
        int finish;  // 0 Close, 1 Commit, 2 Discard, 3 the destructor
        bool replaced;
    } cases[] = {{"Close", 0, true}, {"Commit", 1, true}, {"Discard", 2, false}, {"destructor", 3, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::writeFile(name, older);
        {
            CFileCache f(64);
            ASSERT_EQ(f.Create(name.c_str()), 0);
            ASSERT_EQ(f.Write(data.data(), static_cast<long>(data.size())), static_cast<long>(data.size()));
            const iovec tail[] = {{const_cast<char*>("AB"), 2}, {const_cast<char*>("CDE"), 3}};
            ASSERT_EQ(f.WriteGather(tail, 2), 5);
            EXPECT_EQ(testsupport::readFile(name), older) << "written and partly flushed, not finished";
            if (c.finish == 0) f.Close();
            if (c.finish == 1) {
                EXPECT_EQ(f.Commit(), 0);
            }
            if (c.finish == 2) f.Discard();
            if (c.finish != 3) {
                EXPECT_FALSE(f.IsOpen());
            }
        }
        EXPECT_EQ(testsupport::readFile(name), c.replaced ? data + "ABCDE" : older);
        EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"image.bin"}) << "nothing of the making is left";
    }
}

// A write the file system refuses (here: past the process's file size limit, as on a full disk)
// leaves whatever stood under the name as it was, and nothing beside it; Commit says so.
TEST(FileBasic, AFailedWriteLeavesTheOlderFileUnderTheName) {
    TempDir dir;
    const std::string name = dir.file("image.bin");
    const std::string older = "older bytes", data = Bytes(20000);
    const struct {
        const char* what;
        int kind;  // 0 plain writes, 1 cached writes, 2 gathered writes, 3 plain writes then Close
    } cases[] = {{"plain", 0}, {"cached", 1}, {"gathered", 2}, {"closed", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::writeFile(name, older);
        std::unique_ptr<CFileBasic> f = c.kind == 1 ? std::make_unique<CFileCache>(1024) : std::make_unique<CFileBasic>();
        ASSERT_EQ(f->Create(name.c_str()), 0);
        {
            testsupport::FileSizeLimit limit(8192);
            ASSERT_TRUE(limit.active());
            bool refused = false;
            if (c.kind == 2) {
                const iovec pieces[] = {{const_cast<char*>(data.data()), 5000}, {const_cast<char*>(data.data()) + 5000, 15000}};
                refused = f->WriteGather(pieces, 2) < 0;
            } else {
                for (size_t done = 0; done < data.size() && !refused;) {
                    const long n = f->Write(data.data() + done, static_cast<long>(data.size() - done));
                    refused = n <= 0;
                    if (n > 0) done += static_cast<size_t>(n);
                }
            }
            EXPECT_TRUE(refused);
        }
        if (c.kind == 3) {
            f->Close();
        } else {
            EXPECT_EQ(f->Commit(), -1);
        }
        EXPECT_EQ(testsupport::readFile(name), older);
        EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"image.bin"});
    }
}
