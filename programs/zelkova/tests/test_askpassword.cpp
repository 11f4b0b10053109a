// The control password check that every place taking control of a camera goes through: asked in a
// masked box only when a password is configured, compared with the stored hash or an older plain
// value, refused with "Invalid Password" when wrong or cancelled, and never written anywhere.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "forms/testing/scriptedprompter.h"
#include "local/tests/local_testing.h"
#include "local/trace.h"
#include "platform/registry/registry.h"
#include "programs/zelkova/base/askpassword.h"
#include "programs/zelkova/base/controlpassword.h"
#include "programs/zelkova/tests/zelkova_windows_testing.h"
#include "testsupport/testsupport.h"

namespace {

using nvforms::PromptKind;
using zelkovatest::WindowsTest;

class ControlPasswordPrompt : public WindowsTest {};

constexpr const char* kPassword = "Line-7 s3cret";

std::string hashOf(const std::string& password) {
    const std::optional<std::string> hash = zelkova::HashControlPassword(password);
    EXPECT_TRUE(hash);
    return hash.value_or("");
}

// Answers the box with the typed text, or cancels it when there is none.
void expectAnswer(nvforms::ScriptedPrompter& prompts, const std::optional<std::string>& typed) {
    if (typed) prompts.expectInput(*typed);
    else prompts.expectCancel(PromptKind::Input);
}

TEST_F(ControlPasswordPrompt, AsksOnlyWhenConfiguredAndAllowsOnlyTheRightPassword) {
    const std::string hash = hashOf(kPassword);
    struct Case {
        const char* what;
        std::string stored;
        std::optional<std::string> typed;  // nothing: the box is cancelled
        bool allowed;
    } cases[] = {
        {"hash, right", hash, kPassword, true},
        {"hash, other case", hash, "line-7 S3CRET", false},
        {"hash, empty answer", hash, "", false},
        {"hash, cancelled", hash, std::nullopt, false},
        {"plain, right", "plain7", "plain7", true},
        {"plain, wrong", "plain7", "Plain7", false},
        {"plain, cancelled", "plain7", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zelkova::g_ControlPassword = c.stored;
        nvforms::ScriptedPrompter prompts;
        expectAnswer(prompts, c.typed);
        if (!c.allowed) prompts.expectMessage(nvforms::vbOK);
        EXPECT_EQ(zelkova::AskControlPassword(), c.allowed);
        prompts.checkAllAsked();
        ASSERT_EQ(prompts.asked().size(), c.allowed ? 1u : 2u);
        const nvforms::AskedPrompt& box = prompts.asked()[0];
        EXPECT_EQ(box.kind, PromptKind::Input);
        EXPECT_EQ(box.title, "ZelkovaPassword");
        EXPECT_EQ(box.text, "Enter Password");
        EXPECT_EQ(box.defaultText, "");
        EXPECT_TRUE(box.password);
        if (!c.allowed) {
            const nvforms::AskedPrompt& refusal = prompts.asked()[1];
            EXPECT_EQ(refusal.kind, PromptKind::Message);
            EXPECT_EQ(refusal.text, "Invalid Password");
            EXPECT_EQ(refusal.title, nvforms::programTitle());
            EXPECT_EQ(refusal.style, nvforms::vbOKOnly);
        }
    }
}

TEST_F(ControlPasswordPrompt, WithoutAConfiguredPasswordNothingIsAsked) {
    zelkova::g_ControlPassword.clear();
    nvforms::ScriptedPrompter prompts;
    EXPECT_TRUE(zelkova::AskControlPassword());
    EXPECT_TRUE(prompts.asked().empty());
}

// Sets an environment variable for the life of the object, then puts back what was there.
class EnvScope {
public:
    EnvScope(const char* name, const char* value) : m_name(name) {
        if (const char* before = std::getenv(name)) m_before = before;
        ::setenv(name, value, 1);
    }
    ~EnvScope() {
        if (m_before) ::setenv(m_name, m_before->c_str(), 1);
        else ::unsetenv(m_name);
    }
    EnvScope(const EnvScope&) = delete;
    EnvScope& operator=(const EnvScope&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_before;
};

std::string fileText(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return {};
    std::string text;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
    return text;
}

TEST_F(ControlPasswordPrompt, TheTypedTextAndTheStoredValueReachNoLogOrChannel) {
    const std::string typedWrong = "Qx9-typed-wrong";
    const std::string stored = "Qx9-stored-plain";
    testsupport::TempDir dir;
    const std::string log = dir.file("trace.log");
    // Everything switched on that could carry a text out of the process: the debug channel to a
    // window of this test, the trace log, and the debugger output on standard error.
    taltest::DebugReceiver receiver;
    GetTraceLogFileName();
    TAL_SetTraceLogFile(log.c_str());
    TAL_SetTraceOn(1);
    TAL_SetDebugLevel(9);
    EnvScope debugOutput("NORVALE_DEBUG_OUTPUT", "1");
    ::testing::internal::CaptureStderr();

    zelkova::g_ControlPassword = stored;
    {
        nvforms::ScriptedPrompter prompts;
        prompts.expectInput(typedWrong);
        prompts.expectMessage(nvforms::vbOK).text("Invalid Password");
        prompts.expectInput(stored);
        EXPECT_FALSE(zelkova::AskControlPassword());
        EXPECT_TRUE(zelkova::AskControlPassword());
    }
    // A marker through the same roads shows that they were open.
    const std::string marker = "password check done";
    handleTrace("%s", marker.c_str());
    const std::vector<taltest::Received>& received = receiver.waitFor(1);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    TAL_SetTraceOn(0);
    TAL_SetTraceLogFile(nullptr);

    std::string channel;
    for (const taltest::Received& r : received) channel += r.text + "\n";
    const std::string logged = fileText(log);
    const std::string hives =
        fileText(nvreg::hiveFile(HKEY_LOCAL_MACHINE)) + fileText(nvreg::hiveFile(HKEY_CURRENT_USER));
    ASSERT_NE(channel.find(marker), std::string::npos) << channel;
    ASSERT_NE(logged.find(marker), std::string::npos) << logged;
    for (const std::string& secret : {typedWrong, stored}) {
        EXPECT_EQ(channel.find(secret), std::string::npos) << secret;
        EXPECT_EQ(logged.find(secret), std::string::npos) << secret;
        EXPECT_EQ(errors.find(secret), std::string::npos) << secret;
        EXPECT_EQ(hives.find(secret), std::string::npos) << secret;
    }
}

}  // namespace
