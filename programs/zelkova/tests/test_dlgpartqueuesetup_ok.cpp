// The part queue dialog's OK offscreen against a simulated network camera at level 7 whose queue
// is on ("PARTQ Y ALL 100") in camera memory: the exact lines each edit writes, nothing written
// without a change or without control, and each refused value told with nothing sent, the dialog
// open and the focus in the field named.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>

#include <functional>
#include <string>
#include <vector>

#include "programs/zelkova/base/setupcommon.h"
#include "programs/zelkova/setup/dlgpartqueuesetup.h"
#include "programs/zelkova/tests/queuesetup_testing.h"
#include "testsupport/privatenet.h"

namespace {

using nvforms::ComboBox;
using nvforms::TextBox;
using zelkova::dlgPartQueueSetup;

using Edit = std::function<void(QWidget*)>;

// Every test here goes through start(), which restarts the camera at level 7 with or without
// control, and reset(), which restores the queue settings. The table tests call reset() again for
// each row, so a row does not inherit what the previous OK wrote.
class PartQueueOk : public queuetest::PartQueueTest {
protected:
    void start(bool control) {
        restart(7, control);
        reset();
    }
    // The camera's queue as every case starts from it; the program-wide mirror empty, as the main
    // window leaves it at a connection reset (it writes in the order it first held each setting).
    void reset() {
        // Cleared before the dialog opens. A mirror kept from an earlier row would hold its
        // settings in that row's order and could alter the order of the lines compared.
        zelkova::g_AppSettings = nullptr;
        m_cam->setSetting("PARTQ", "Y ALL 100");
        m_cam->setSetting("PARTQFTPEX", "\"\" \"\" N N 100");
    }
    // Whether the focus is in that control of the dialog.
    static bool focusIn(QWidget* d, const char* name) {
        QWidget* field = &ctl<nvforms::Control>(d, name);
        QWidget* focus = QApplication::focusWidget();
        // Focus counts when it is in the control or in a widget nested inside it, since a control
        // may hold its editor as a child.
        return focus && (focus == field || field->isAncestorOf(focus));
    }
    static ComboBox& list(QWidget* d, const char* name) { return ctl<ComboBox>(d, name); }
    static TextBox& box(QWidget* d, const char* name) { return ctl<TextBox>(d, name); }
    // The FTP save method with host, path, results and images chosen, and the FTP record limit.
    static void chooseFtp(QWidget* d, const char* host, const char* path, int results, int images,
                          const char* records) {
        // The method is chosen first because the host, path, results and record fields are enabled
        // for FTP alone. Index 0 means yes and 1 means no in the results and images lists, so 0
        // and 1 end up as "Y N" in the FTP line.
        list(d, "cmbSaveMethod").setListIndex(1);
        box(d, "txtHost").setText(QString::fromLatin1(host));
        box(d, "txtPath").setText(QString::fromLatin1(path));
        list(d, "cmbSaveResults").setListIndex(results);
        list(d, "cmbSaveImg").setListIndex(images);
        box(d, "txtFTPSize").setText(QString::fromLatin1(records));
    }
};

TEST_F(PartQueueOk, EachEditWritesExactlyItsLines) {
    TEST_PRIVATE_NETWORK();
    struct Case {
        const char* name;
        Edit edit;
        std::vector<std::string> lines;
    };
    // Switching the queue off writes one line and leaves the FTP setting alone. The other rows
    // write it as well, and in camera memory its limit goes from 100 to 0, because the dialog
    // shows 0 there. Mode R stands for a queue without images in camera memory. PARTQFAIL is
    // written when the qualifier is Failed; the last row picks a failure kind and then Passed, and
    // no such line follows.
    const Case cases[] = {
        {"off", [](QWidget* d) { list(d, "cmbOnOff").setListIndex(1); }, {"PARTQ N ALL 100"}},
        {"camera memory without images",
         [](QWidget* d) { list(d, "cmbSaveImg").setListIndex(1); },
         {"PARTQ R ALL 100", "PARTQFTPEX \"\" \"\" N N 0"}},
        {"FTP", [](QWidget* d) { chooseFtp(d, "10.0.0.9", "/queue", 0, 1, "50"); },
         {"PARTQ R ALL 100", "PARTQFTPEX \"10.0.0.9\" \"/queue\" Y N 50"}},
        {"failed cycles with a decode failure",
         [](QWidget* d) {
             // The qualifier comes first, because the failure list is enabled only while it is
             // Failed.
             list(d, "cmbQualify").setListIndex(2);
             list(d, "cmbQualFail").setListIndex(2);
         },
         {"PARTQ Y FAILED 100", "PARTQFAIL DECFL", "PARTQFTPEX \"\" \"\" N N 0"}},
        {"another qualifier with a failure kind",
         [](QWidget* d) {
             list(d, "cmbQualFail").setListIndex(2);
             list(d, "cmbQualify").setListIndex(1);
         },
         {"PARTQ Y PASSED 100", "PARTQFTPEX \"\" \"\" N N 0"}},
    };
    start(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        QPointer<dlgPartQueueSetup> d = open();
        ASSERT_TRUE(d && d->IsLoaded());
        c.edit(d);
        // Placed after the edit, because choosing whether to save images makes the dialog query
        // the capacity, and that query is not part of what OK writes.
        mark();
        press(d, "btnOK");
        EXPECT_EQ(sent(), c.lines);
        EXPECT_TRUE(d.isNull() || !d->IsLoaded());
    }
}

TEST_F(PartQueueOk, WithoutAChangeOrWithoutControlNothingIsWritten) {
    TEST_PRIVATE_NETWORK();
    // No change: OK closes the dialog.
    start(true);
    QPointer<dlgPartQueueSetup> d = open();
    ASSERT_TRUE(d && d->IsLoaded());
    mark();
    press(d, "btnOK");
    // The settings equal what was loaded, so even the FTP line with its limit of 0 is not sent. It
    // takes a real edit to write anything.
    EXPECT_EQ(sent(), std::vector<std::string>{});
    EXPECT_TRUE(d.isNull() || !d->IsLoaded());
    // No control: OK cannot be pressed; a value set in code changes nothing; Cancel closes.
    start(false);
    d = open();
    ASSERT_TRUE(d && d->IsLoaded());
    EXPECT_FALSE(ctl<nvforms::CommandButton>(d, "btnOK").isEnabled());
    // Setting the text in code works on a disabled box too, which creates a difference that OK
    // would write if it could be pressed.
    box(d, "txtSize").setText(QStringLiteral("50"));
    // One mark covers both presses, so the empty list below holds for OK and for Cancel.
    mark();
    press(d, "btnOK");
    EXPECT_TRUE(d && d->IsLoaded());
    press(d, "btnCancel");
    EXPECT_EQ(sent(), std::vector<std::string>{});
    EXPECT_TRUE(d.isNull() || !d->IsLoaded());
}

TEST_F(PartQueueOk, TheMaximumRecordsAreAWholeNumberFromZeroTo32767) {
    TEST_PRIVATE_NETWORK();
    struct Case {
        const char* typed;
        const char* written;  // nullptr: refused
    };
    // Fractions round to the nearest whole number, with halves going to the even one: 12.5 becomes
    // 12 and 13.5 becomes 14. The upper bound is the largest signed 16-bit number, and 0 is
    // allowed. Empty text is refused, not read as 0.
    const Case cases[] = {{"", nullptr},  {"x", nullptr},       {"-1", nullptr},   {"40000", nullptr},
                          {"0", "0"},     {"32767", "32767"},   {"12.5", "12"},    {"13.5", "14"}};
    start(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        reset();
        QPointer<dlgPartQueueSetup> d = open();
        ASSERT_TRUE(d && d->IsLoaded());
        // Qt reports a focus widget only for the active window, so the focus check below needs the
        // dialog shown and active.
        ASSERT_TRUE(windowtest::showActive(d));
        box(d, "txtSize").setText(QString::fromLatin1(c.typed));
        // Moves the focus away from the size box. Otherwise it might still be there from the
        // start, and the check after a refusal would prove nothing.
        ctl<nvforms::CommandButton>(d, "btnOK").SetFocus();
        // The expected message is queued before the press, which is when it appears. Accepted rows
        // queue none.
        if (!c.written)
            m_prompts.expectMessage(nvforms::vbOK)
                .text("Illegal maximum records value!")
                .title("Validation Error")
                .style(nvforms::vbExclamation);
        mark();
        press(d, "btnOK");
        m_prompts.checkAllAsked();
        if (c.written) {
            EXPECT_EQ(sent(), (std::vector<std::string>{std::string("PARTQ Y ALL ") + c.written,
                                                        "PARTQFTPEX \"\" \"\" N N 0"}));
            EXPECT_TRUE(d.isNull() || !d->IsLoaded());
            continue;
        }
        EXPECT_EQ(sent(), std::vector<std::string>{});
        ASSERT_TRUE(d && d->IsLoaded());
        // The focus may arrive through the event loop, so this pumps events until it does or the
        // time budget runs out.
        EXPECT_TRUE(windowtest::qtPumpUntil([&] { return focusIn(d, "txtSize"); }, zelkovatest::kBudgetMs));
        // A refusal leaves the dialog open, so it has to be closed here before the next row opens
        // its own.
        d->Unload();
    }
}

TEST_F(PartQueueOk, TheFtpValuesAreCheckedBeforeAnythingIsSent) {
    TEST_PRIVATE_NETWORK();
    struct Case {
        const char* name;
        const char* host;
        const char* path;
        int results, images;
        const char* records;
        const char* told;    // nullptr: accepted
        const char* title;
        const char* focus;   // the field that takes the focus; nullptr: none named
    };
    // The limit runs from 0 to 9999, a smaller range than the queue's own size. Results and images
    // both at index 1 mean that nothing would be saved. The host travels between double quotes in
    // the camera's line, so a quote inside it would end the text early. Messages that concern two
    // fields or choices name no focus.
    const Case cases[] = {
        {"records 10000", "10.0.0.9", "/q", 0, 1, "10000", "Illegal maximum FTP records value!", "Validation Error",
         "txtFTPSize"},
        {"records -1", "10.0.0.9", "/q", 0, 1, "-1", "Illegal maximum FTP records value!", "Validation Error",
         "txtFTPSize"},
        {"records 0", "10.0.0.9", "/q", 0, 1, "0", nullptr, nullptr, nullptr},
        {"records 9999", "10.0.0.9", "/q", 0, 1, "9999", nullptr, nullptr, nullptr},
        {"empty host", "", "/q", 0, 1, "5", "Host IP and Path must be specified!", "FTP Setup Error", nullptr},
        {"empty path", "10.0.0.9", "", 0, 1, "5", "Host IP and Path must be specified!", "FTP Setup Error", nullptr},
        {"nothing saved", "10.0.0.9", "/q", 1, 1, "5", "Please specify either results and/or images to save",
         "FTP Setup Error", nullptr},
        {"quote in the host", "10.0.0.9\"", "/q", 0, 1, "5", zelkova::kCameraTextRefused,
         zelkova::kCameraTextRefusedTitle, "txtHost"},
    };
    start(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        QPointer<dlgPartQueueSetup> d = open();
        ASSERT_TRUE(d && d->IsLoaded());
        ASSERT_TRUE(windowtest::showActive(d));
        // Passes the row's values as text, so figures out of range reach the dialog just as a user
        // would type them.
        chooseFtp(d, c.host, c.path, c.results, c.images, c.records);
        ctl<nvforms::CommandButton>(d, "btnOK").SetFocus();
        if (c.told) m_prompts.expectMessage(nvforms::vbOK).text(c.told).title(c.title).style(nvforms::vbExclamation);
        mark();
        press(d, "btnOK");
        m_prompts.checkAllAsked();
        if (!c.told) {
            // Accepted rows all choose results without images, hence the fixed "Y N". For the same
            // reason the queue line changes from Y to R.
            const std::string ftp = std::string("PARTQFTPEX \"") + c.host + "\" \"" + c.path + "\" Y N " + c.records;
            EXPECT_EQ(sent(), (std::vector<std::string>{"PARTQ R ALL 100", ftp}));
            EXPECT_TRUE(d.isNull() || !d->IsLoaded());
            continue;
        }
        // Also proves that the queue line is held back: a refused FTP value stops OK before the
        // first line goes out, so the camera is not left half updated.
        EXPECT_EQ(sent(), std::vector<std::string>{});
        ASSERT_TRUE(d && d->IsLoaded());
        if (c.focus) {
            EXPECT_TRUE(windowtest::qtPumpUntil([&] { return focusIn(d, c.focus); }, zelkovatest::kBudgetMs));
        }
        d->Unload();
    }
}

}  // namespace
