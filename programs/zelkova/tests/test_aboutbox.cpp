// The about box as the program uses it: a new one for each use, titled with the version of the
// program's own file, exactly as large as its picture, offering Details only for a camera of level
// 4 or more, and closed by OK.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>

#include "forms/app.h"
#include "forms/controls.h"
#include "forms/core/twips.h"
#include "forms/stringtable.h"
#include "forms/tests/forms_testing.h"
#include "programs/zelkova/base/strings.h"
#include "programs/zelkova/mainwindow/frmabout.h"
#include "programs/zelkova/tests/zelkova_windows_testing.h"

namespace {

using zelkovatest::WindowsTest;

class AboutBox : public WindowsTest {};

nvforms::Form* loadAboutBox() {
    nvforms::Form* about = zelkova::LoadAboutBox();
    EXPECT_NE(about, nullptr);
    return about;
}

template <class T>
T& control(nvforms::Form* form, const char* name) {
    T* found = form->control<T>(QString::fromLatin1(name));
    if (!found) throw std::runtime_error(std::string("no control ") + name);
    return *found;
}

TEST_F(AboutBox, LoadsHiddenAsANewInstanceTitledWithTheProgramsOwnVersion) {
    nvforms::Form* first = loadAboutBox();
    nvforms::Form* second = loadAboutBox();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    for (nvforms::Form* about : {first, second}) {
        EXPECT_EQ(about->Name(), "frmAbout");
        EXPECT_TRUE(about->IsLoaded());
        EXPECT_FALSE(about->isVisible());
        EXPECT_TRUE(about->separateInstance());
        // The test program carries the build's version record, as the program does.
        EXPECT_EQ(control<nvforms::Label>(about, "lblTitle").Caption().toStdString(),
                  "Zelkova " NORVALE_EXPECTED_VERSION_WITH_BUILD);
        EXPECT_EQ(control<nvforms::CommandButton>(about, "cmdOK").Caption(), "OK");
        EXPECT_EQ(control<nvforms::CommandButton>(about, "DetailsButton").Caption(), "Details");
        EXPECT_FALSE(control<nvforms::Label>(about, "lblDescription").Caption().isEmpty());
    }
    // Neither is the shared instance that a lookup by name would load.
    EXPECT_EQ(nvforms::Forms::find(QStringLiteral("frmAbout")), nullptr);
}

// Window tables name the program's texts by the table's name; the builder finds them there.
TEST(ProgramTexts, AreFoundUnderTheNameWindowTablesUse) {
    const nvforms::StringTable* table = nvforms::findStringTable(zelkova::kStringTableName);
    ASSERT_NE(table, nullptr);
    const std::pair<zelkova::StringId, const char*> cases[] = {{zelkova::IDS_OK, "OK"},
                                                                {zelkova::IDS_CANCEL, "Cancel"}};
    for (const auto& [id, text] : cases) {
        EXPECT_EQ(nvforms::LoadResString(*table, id), text);
        EXPECT_EQ(zelkova::LoadString(id), text);
    }
}

TEST_F(AboutBox, DetailsIsOfferedFromCameraLevelFour) {
    const std::pair<int, bool> cases[] = {{0, false}, {3, false}, {4, true}, {9, true}};
    for (const auto& [level, offered] : cases) {
        SCOPED_TRACE(level);
        zelkova::g_FirmwareLevel = static_cast<int16_t>(level);
        nvforms::Form* about = loadAboutBox();
        ASSERT_TRUE(about);
        about->Show();
        EXPECT_EQ(control<nvforms::CommandButton>(about, "DetailsButton").isVisible(), offered);
        EXPECT_TRUE(control<nvforms::CommandButton>(about, "cmdOK").isVisible());
        about->Unload();
    }
}

TEST_F(AboutBox, IsExactlyAsLargeAsItsPictureWithEveryControlOnIt) {
    zelkova::g_FirmwareLevel = 4;
    nvforms::Form* about = loadAboutBox();
    ASSERT_TRUE(about);
    about->Show();
    QApplication::processEvents();
    const QImage picture = about->Picture();
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(about->clientArea()->size(), picture.size());
    const QRect inside(QPoint(0, 0), picture.size());
    for (const char* name : {"imgCompanyLogo", "lblTitle", "lblDescription", "DetailsButton", "cmdOK"}) {
        const QWidget& w = control<QWidget>(about, name);
        EXPECT_TRUE(inside.contains(w.geometry())) << name;
    }
    EXPECT_FALSE(control<nvforms::Image>(about, "imgCompanyLogo").Picture().isNull());
    // The title with the version on one line, the description wrapped, each whole inside its label.
    const auto& title = control<nvforms::Label>(about, "lblTitle");
    EXPECT_LE(QFontMetrics(title.font()).horizontalAdvance(title.Caption()), title.width());
    const auto& description = control<nvforms::Label>(about, "lblDescription");
    const QRect wrapped = QFontMetrics(description.font())
                              .boundingRect(QRect(0, 0, description.width(), 10000), Qt::TextWordWrap,
                                            description.Caption());
    EXPECT_LE(wrapped.height(), description.height());
    // What the user sees of the window is the picture wherever no control lies: its top left corner.
    const QImage shown = formstest::shot(about, "zelkova_frmAbout.png");
    EXPECT_TRUE(formstest::near(shown.pixelColor(2, 2), picture.pixelColor(2, 2)));
}

// Opened from a window, the box is a dialog of its own to the window manager (with its title bar,
// never a frameless one) centred on the window that opened it, wherever that stands.
TEST_F(AboutBox, OpensCentredOnItsOwnerWithItsTitleBar) {
    for (const QPoint at : {QPoint(40, 30), QPoint(300, 200)}) {
        SCOPED_TRACE(at.x());
        nvforms::Form owner;
        owner.setCaption(QStringLiteral("Owner"));
        owner.Move(nvforms::PixelsToTwipsX(at.x()), nvforms::PixelsToTwipsY(at.y()), 12000, 9000);
        owner.show();
        QApplication::processEvents();
        nvforms::Form* about = loadAboutBox();
        ASSERT_TRUE(about);
        about->Show(nvforms::vbModeless, &owner);
        QApplication::processEvents();
        EXPECT_TRUE(about->isWindow());
        EXPECT_FALSE(about->windowFlags() & Qt::FramelessWindowHint);
        EXPECT_EQ(about->windowType(), Qt::Dialog);
        EXPECT_EQ(about->windowTitle(), QStringLiteral("About Zelkova"));
        const QPoint offset = about->frameGeometry().center() - owner.frameGeometry().center();
        EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << "," << offset.y();
        about->Unload();
    }
}

TEST_F(AboutBox, OkUnloadsTheBox) {
    nvforms::Form* about = loadAboutBox();
    ASSERT_TRUE(about);
    about->Show();
    control<nvforms::CommandButton>(about, "cmdOK").press();
    EXPECT_FALSE(about->IsLoaded());
    EXPECT_TRUE(nvforms::Forms::loaded().empty());
}

TEST_F(AboutBox, DetailsOpensTheSettingsListingModallyOwnedByTheBox) {
    zelkova::g_FirmwareLevel = 5;
    nvforms::Form* about = loadAboutBox();
    ASSERT_TRUE(about);
    about->Show();
    QWidget* owner = nullptr;
    bool modal = false;
    nvforms::onModal(
        QStringLiteral("frmSettings"),
        [&](nvforms::Form& settings) {
            owner = settings.parentWidget();
            modal = settings.IsModal();
            settings.Unload();
        },
        10000, [](const QString& name) { ADD_FAILURE() << name.toStdString() << " stayed open"; });
    control<nvforms::CommandButton>(about, "DetailsButton").press();
    EXPECT_EQ(nvforms::pendingModalHandlers(), 0);
    EXPECT_EQ(owner, about);
    EXPECT_TRUE(modal);
    EXPECT_TRUE(about->IsLoaded());
}

}  // namespace
