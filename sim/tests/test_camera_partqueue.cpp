// The part queue exchange from bare sockets: "PARTQREQ" and "PARTQCLEAR" change the camera only
// from the link that holds control, "PARTQCLEAR" empties the queue, a close fault strikes inside a
// record of the upload, and "camsim --part-queue N" starts with N numbered records, never more than
// the queue's own maximum.
#include "sim_testing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

using namespace camsim;
using namespace simtest;

namespace {

class CamsimPartQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        cam = std::make_unique<Camera>(quietConfig("127.0.0.2"));
        std::string err;
        ASSERT_TRUE(cam->start(&err)) << err;
        cam->setPartQueue(samplePartQueue(3, kVerifyNone, 8, 4));
    }
    int command() {
        int fd = connectTcp("127.0.0.2", cam->port(Link::Command));
        EXPECT_GE(fd, 0);
        return fd;
    }
    // The line's acknowledgement; one line only.
    static std::string ack(int fd, const std::string& line) {
        sendCommand(fd, line);
        return readLine(fd, 3000);
    }
    std::unique_ptr<Camera> cam;
};

// Stream-form bytes of the records, one after the other.
std::vector<uint8_t> streamBytes(const std::vector<CycleRecord>& records) {
    std::vector<uint8_t> out;
    for (const auto& r : records) {
        const std::vector<uint8_t> one = encodeStream(r, WireOptions{}).flat();
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

// Who may change the queue: only the link that holds control, and only while it holds it.
TEST_F(CamsimPartQueueTest, RequestAndClearNeedControlByTheirLink) {
    int holder = command(), other = command();
    struct Step {
        int fd;
        const char* line;
        const char* expected;
    };
    const Step steps[] = {
        {holder, "PARTQREQ", "!PARTQREQ ERROR"},       // nobody has control
        {holder, "PARTQCLEAR", "!PARTQCLEAR ERROR"},
        {holder, "CONTROL", "!CONTROL OK"},
        {other, "PARTQREQ 27", "!PARTQREQ ERROR"},     // another link of the same PC
        {other, "partqclear", "!partqclear ERROR"},
        {holder, "PARTQCLEAR 1", "!PARTQCLEAR ERROR"},  // takes no parameter
    };
    for (const auto& s : steps) EXPECT_EQ(ack(s.fd, s.line), s.expected) << s.line;
    EXPECT_EQ(cam->partQueueSize(), 3u) << "a refused command leaves the queue";
    EXPECT_EQ(drain(holder, 100) + drain(other, 0), 0u) << "a refused request sends no records";

    EXPECT_EQ(ack(other, "PARTQCOUNT ?"), "PARTQCOUNT 3");  // a query needs no control
    EXPECT_EQ(readLine(other, 3000), "!PARTQCOUNT OK");
    EXPECT_EQ(ack(holder, "PARTQCLEAR"), "!PARTQCLEAR OK");
    EXPECT_EQ(cam->partQueueSize(), 0u);
    EXPECT_EQ(ack(holder, "PARTQREQ"), "!PARTQREQ OK");
    EXPECT_EQ(readLine(holder, 3000), "!PARTQUEUE 0");

    cam->setPartQueue(samplePartQueue(2, kVerifyNone, 8, 4));
    EXPECT_EQ(ack(holder, "RELEASE"), "!RELEASE OK");
    EXPECT_EQ(ack(holder, "PARTQCLEAR"), "!PARTQCLEAR ERROR");
    EXPECT_EQ(cam->partQueueSize(), 2u);
    ::close(holder);
    ::close(other);
}

TEST_F(CamsimPartQueueTest, UploadSendsTheQueueInOrderAndEmptiesIt) {
    const std::vector<CycleRecord> queue = samplePartQueue(3, kVerifyNone, 8, 4);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(queue[size_t(i)].CountCycle, i + 1);
    EXPECT_NE(*queue[0].image, *queue[1].image) << "each record has its own picture";
    int fd = command();
    EXPECT_EQ(ack(fd, "CONTROL"), "!CONTROL OK");
    EXPECT_EQ(ack(fd, "PARTQREQ"), "!PARTQREQ OK");
    EXPECT_EQ(readLine(fd, 3000), "!PARTQUEUE 3");
    const std::vector<uint8_t> expected = streamBytes(queue);
    EXPECT_EQ(readBytes(fd, expected.size(), 5000), expected);
    EXPECT_EQ(cam->partQueueSize(), 0u);
    ::close(fd);
}

// A link closed inside the second record: the first arrives whole, the second up to the fault's byte.
TEST_F(CamsimPartQueueTest, CloseFaultStrikesInsideARecordOfTheUpload) {
    int fd = command();
    EXPECT_EQ(ack(fd, "CONTROL"), "!CONTROL OK");
    Fault f;
    f.kind = FaultKind::CloseLink;
    f.afterRecords = 2;  // the acknowledgement and the first record go out well
    f.atByte = 40;
    cam->setFault(Link::Command, f);
    EXPECT_EQ(ack(fd, "PARTQREQ"), "!PARTQREQ OK");
    EXPECT_EQ(readLine(fd, 3000), "!PARTQUEUE 3");
    const std::vector<CycleRecord> queue = samplePartQueue(3, kVerifyNone, 8, 4);
    std::vector<uint8_t> expected = streamBytes({queue[0]});
    const std::vector<uint8_t> second = streamBytes({queue[1]});
    expected.insert(expected.end(), second.begin(), second.begin() + 40);
    EXPECT_EQ(readBytes(fd, expected.size() + 1, 5000), expected) << "then the link closes";
    ::close(fd);
}

// The port after "<link> " in the program's ready line.
int portIn(const std::string& ready, const std::string& link) {
    size_t at = ready.find(link + " ");
    return at == std::string::npos ? -1 : std::atoi(ready.c_str() + at + link.size() + 1);
}

TEST(CamsimPartQueueProgram, StartsWithNumberedRecordsWithPictures) {
    const std::string addr = "127.0.0.67";
    CamsimProcess prog({"--address", addr, "--no-udp", "--command-port", "0", "--report-port", "0", "--image-port",
                        "0", "--rate", "0", "--verify", "0", "--image", "12x6", "--part-queue", "3"});
    ASSERT_GT(prog.pid, 0);
    const std::string ready = prog.banner();
    const int port = portIn(ready, "command");
    ASSERT_GT(port, 0) << ready;
    int fd = connectTcp(addr, port);
    ASSERT_GE(fd, 0);
    sendCommand(fd, "PARTQCOUNT ?");
    EXPECT_EQ(readLine(fd, 3000), "PARTQCOUNT 3");
    EXPECT_EQ(readLine(fd, 3000), "!PARTQCOUNT OK");
    sendCommand(fd, "CONTROL");
    EXPECT_EQ(readLine(fd, 3000), "!CONTROL OK");
    sendCommand(fd, "PARTQREQ");
    EXPECT_EQ(readLine(fd, 3000), "!PARTQREQ OK");
    EXPECT_EQ(readLine(fd, 3000), "!PARTQUEUE 3");
    const std::vector<uint8_t> expected = streamBytes(samplePartQueue(3, kVerifyNone, 12, 6));
    EXPECT_EQ(readBytes(fd, expected.size(), 5000), expected);
    ::close(fd);
    EXPECT_EQ(prog.stop(SIGTERM), 0);
}

// The largest queue the option takes fits the maximum the camera's "PARTQ" names (its third
// value), at the oldest level and the newest: the count it answers is never above it.
TEST(CamsimPartQueueProgram, LargestQueueFitsTheCamerasOwnMaximum) {
    const struct {
        const char* level;
        const char* address;
    } cases[] = {{"2", "127.0.0.68"}, {"10", "127.0.0.69"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        CamsimProcess prog({"--address", c.address, "--no-udp", "--command-port", "0", "--report-port", "0",
                            "--image-port", "0", "--rate", "0", "--image", "8x4", "--level", c.level, "--part-queue",
                            "100"});
        ASSERT_GT(prog.pid, 0);
        const std::string ready = prog.banner();
        int fd = connectTcp(c.address, portIn(ready, "command"));
        ASSERT_GE(fd, 0) << ready;
        sendCommand(fd, "PARTQ ?");
        std::istringstream partqLine(readLine(fd, 3000));
        const std::vector<std::string> partq{std::istream_iterator<std::string>(partqLine),
                                             std::istream_iterator<std::string>()};
        EXPECT_EQ(readLine(fd, 3000), "!PARTQ OK");
        sendCommand(fd, "PARTQCOUNT ?");
        EXPECT_EQ(readLine(fd, 3000), "PARTQCOUNT 100");
        ASSERT_EQ(partq.size(), 4u) << testing::PrintToString(partq);
        EXPECT_EQ(std::atoi(partq[3].c_str()), 100) << "the queue's maximum";
        ::close(fd);
        EXPECT_EQ(prog.stop(SIGTERM), 0);
    }
}

}  // namespace
