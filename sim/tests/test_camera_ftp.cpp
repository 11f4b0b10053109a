// The camera's FTP receiver against Python's ftplib: login, uploads in every data connection mode
// into a drive made by "drivecreate", its room, deletes, refusals; the drive emptied again.
#include "sim_testing.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

using namespace camsim;
using namespace simtest;

namespace {

class CamsimFtpTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!havePythonFtp()) GTEST_SKIP() << "python3 with ftplib missing";
        CameraConfig cfg = quietConfig("127.0.0.2");
        cfg.udp = false;
        cfg.ftpPort = 0;
        cam = std::make_unique<Camera>(cfg);
        std::string err;
        ASSERT_TRUE(cam->start(&err)) << err;
    }
    void command(const std::string& line, const std::string& reply) {
        int fd = connectTcp("127.0.0.2", cam->port(Link::Command));
        ASSERT_GE(fd, 0);
        sendCommand(fd, line);
        EXPECT_EQ(readLine(fd, 3000), reply);
        ::close(fd);
    }
    std::unique_ptr<Camera> cam;
};

std::string pattern(size_t n) {
    std::string d(n, '\0');
    for (size_t i = 0; i < n; ++i) d[i] = char((i * 7 + (i >> 8)) & 255);
    return d;
}

// Each step prints its name and the reply code, or the code of the refusal.
const char* kSession = R"PY(
import io, sys
host, port, mode = sys.argv[1], int(sys.argv[2]), sys.argv[3]
def step(name, call):
    try:
        print(name, (call() or '')[:3])
    except ftplib.all_errors as e:
        print(name, str(e)[:3])
data = bytes((i * 7 + (i >> 8)) & 255 for i in range(70000))
ftp = session(host, port, mode)
step('wrong password', lambda: ftp.login('target', 'nope'))
ftp.close()
ftp = session(host, port, mode)
step('before login', lambda: ftp.sendcmd('PWD'))
step('login', lambda: ftp.login('target', 'plumwick'))
step('pwd', lambda: ftp.sendcmd('PWD'))
step('data elsewhere', lambda: ftp.sendcmd('PORT 10,9,8,7,4,1'))
step('stor', lambda: ftp.storbinary('STOR /bind0/fw.bin', io.BytesIO(data)))
step('stor relative', lambda: ftp.storbinary('STOR bind0/second.bin', io.BytesIO(data[:1000])))
step('no drive', lambda: ftp.storbinary('STOR /filesd0/x.bin', io.BytesIO(b'x')))
step('no folder', lambda: ftp.storbinary('STOR /fw.bin', io.BytesIO(b'x')))
step('beyond the room', lambda: ftp.storbinary('STOR /bind0/big.bin', io.BytesIO(bytes(40000))))
step('dele', lambda: ftp.delete('/bind0/second.bin'))
step('dele again', lambda: ftp.delete('/bind0/second.bin'))
step('mkd', lambda: ftp.mkd('/x'))
step('quit', lambda: ftp.quit())
)PY";

TEST_F(CamsimFtpTest, FtplibUploadsInEveryModeIntoTheDrive) {
    const std::string expected =
        "wrong password 530\nbefore login 530\nlogin 230\npwd 257\ndata elsewhere 504\nstor 226\n"
        "stor relative 226\nno drive 550\nno folder 550\nbeyond the room 552\ndele 250\ndele again 550\n"
        "mkd 502\nquit 221\n";
    for (const char* mode : {"active", "passive", "extended active", "extended passive"}) {
        SCOPED_TRACE(mode);
        // 100000 bytes of room: the firmware file and the second fit, a third of 40000 does not
        command("drivecreate bin 100000", "!drivecreate OK");
        std::string out;
        EXPECT_EQ(runPythonFtp(kSession, {"127.0.0.2", std::to_string(cam->port(Link::Ftp)), mode}, &out), 0);
        EXPECT_EQ(out, expected);
        const auto files = cam->receivedFiles();
        ASSERT_EQ(files.count("/bind0/fw.bin"), 1u);
        EXPECT_EQ(std::string(files.at("/bind0/fw.bin").begin(), files.at("/bind0/fw.bin").end()), pattern(70000));
        EXPECT_EQ(files.size(), 1u);  // the deleted, refused and oversized ones are gone
    }
    // a new drive starts empty
    command("drivecreate bin 100000", "!drivecreate OK");
    EXPECT_TRUE(cam->receivedFiles().empty());
}

TEST_F(CamsimFtpTest, LoginIsASetting) {
    cam->stop();
    CameraConfig cfg = quietConfig("127.0.0.2");
    cfg.udp = false;
    cfg.ftpPort = 0;
    cfg.ftpUser = "loader";
    cfg.ftpPassword = "s3cret";
    // The fixture's camera outlives the test's locals: what it tells is kept by the hook itself.
    struct Told {
        std::mutex mu;
        std::string text;
    };
    const auto told = std::make_shared<Told>();
    cfg.activity = [told](const std::string& line) {
        std::lock_guard<std::mutex> lk(told->mu);
        told->text += line + "\n";
    };
    cam = std::make_unique<Camera>(cfg);
    ASSERT_TRUE(cam->start());
    const char* body = R"PY(
import sys
for user, password in [('target', 'plumwick'), ('loader', 's3cret')]:
    ftp = session(sys.argv[1], int(sys.argv[2]), 'passive')
    try:
        print(ftp.login(user, password)[:3])
    except ftplib.error_perm as e:
        print(str(e)[:3])
    ftp.close()
)PY";
    std::string out;
    EXPECT_EQ(runPythonFtp(body, {"127.0.0.2", std::to_string(cam->port(Link::Ftp))}, &out), 0);
    EXPECT_EQ(out, "530\n230\n");
    cam->stop();
    const std::string text = told->text;
    EXPECT_NE(text.find("received \"USER loader\""), std::string::npos) << text;
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;  // the password is never told
}

}  // namespace
