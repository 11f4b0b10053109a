/*
 * An about box is built from a form table, drawn pictures and the version resource of the running
 * program. The constructor draws the background and logo, and Form_Load then sizes the window to
 * that background, adds the version to the title and decides whether the Details button shows.
 * That button opens the settings window modally on top of the box.
 */
#include "programs/zelkova/mainwindow/frmabout.h"

#include <QLinearGradient>
#include <QPainter>

#include <string>

#include "forms/app.h"
#include "forms/core/twips.h"
#include "forms/formbuilder.h"
#include "forms/imagelist.h"
#include "platform/version/fileversion.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/base/strings.h"
#include "programs/zelkova/setup/frmsettings.h"

namespace zelkova {
namespace {

// The background picture in pixels; the window takes its size.
constexpr int kPictureWidth = 420;
constexpr int kPictureHeight = 280;
// The band at the bottom that holds the buttons.
constexpr int kBandHeight = 52;
// Edge length of the square logo; the frame and cells are laid out from it.
constexpr int kLogoPixels = 64;

constexpr unsigned kInk = 0x00502810;  // dark blue, 0x00BBGGRR

// The gradient ends at 280 - 52 = 228, exactly where the plain band begins, and a line two pixels
// wide covers the seam.
QImage backgroundPicture() {
    QImage picture(kPictureWidth, kPictureHeight, QImage::Format_RGB32);
    QPainter p(&picture);
    QLinearGradient sky(0, 0, 0, kPictureHeight - kBandHeight);
    sky.setColorAt(0, QColor(0xFF, 0xFF, 0xFF));
    sky.setColorAt(1, QColor(0xD6, 0xE2, 0xEE));
    p.fillRect(0, 0, kPictureWidth, kPictureHeight - kBandHeight, sky);
    p.fillRect(0, kPictureHeight - kBandHeight, kPictureWidth, kBandHeight, QColor(0xE8, 0xEC, 0xF0));
    p.setPen(QPen(QColor(0x1E, 0x6E, 0x8C), 2));
    p.drawLine(0, kPictureHeight - kBandHeight, kPictureWidth, kPictureHeight - kBandHeight);
    return picture;
}

// A reader's code in a rounded frame: the solid and the broken edge of a two-dimensional code,
// and a few cells inside.
QImage logoPicture() {
    return nvforms::DrawnImage(kLogoPixels, nvforms::Antialias::On, [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x1E, 0x6E, 0x8C));
        p.drawRoundedRect(QRectF(1, 1, kLogoPixels - 2, kLogoPixels - 2), 10, 10);
        // Eight cells of 5 pixels make 40, so the grid starts at (64 - 40) / 2 = 12. The white
        // field reaches 3 pixels beyond it on each side, from 9 to 55.
        constexpr int cells = 8, cell = 5, origin = (kLogoPixels - cells * cell) / 2;
        constexpr unsigned char rows[cells] = {0xAA, 0xB3, 0xC6, 0xED, 0x98, 0xD3, 0xA6, 0xFF};
        p.setBrush(Qt::white);
        p.drawRect(origin - 3, origin - 3, cells * cell + 6, cells * cell + 6);
        // The same colour as kInk, written here in red, green, blue order.
        p.setBrush(QColor(0x10, 0x28, 0x50));
        // The highest bit of a row is its leftmost cell, which is why the shift is 7 - c. The
        // first column is filled whatever its bit says, giving the solid left edge.
        for (int r = 0; r < cells; ++r)
            for (int c = 0; c < cells; ++c)
                if ((rows[r] >> (cells - 1 - c)) & 1 || c == 0)
                    p.drawRect(origin + c * cell, origin + r * cell, cell, cell);
    });
}

// The running program's own file.
std::string ownFilePath() { return (nvforms::App::Path() + "/" + nvforms::App::EXEName()).toStdString(); }

}  // namespace

// The logo row gives only a position. OK is both the default and the cancel button, so Enter and
// Escape close the box. Details starts hidden until Form_Load has checked the camera's level.
const nvforms::FormSpec frmAbout::kSpec{
    .name = "frmAbout",
    .caption = "About Zelkova",
    .clientWidth = kPictureWidth * nvforms::kDefaultTwipsPerPixel,
    .clientHeight = kPictureHeight * nvforms::kDefaultTwipsPerPixel,
    .font = {.name = "MS Sans Serif", .size = 8.25},
    .strings = kStringTableName,
    .rows = {
        {.name = "imgCompanyLogo", .kind = "Image", .rect = {360, 360}},
        {.name = "lblTitle", .kind = "Label", .text = "Zelkova", .rect = {1680, 390, 4380, 480},
         .font = {.name = "Arial", .size = 14, .bold = true}, .foreColor = kInk},
        {.name = "lblDescription", .kind = "Label",
         .text = "Finds Corvane code reader cameras on the network and on serial lines, sets them up, "
                 "and shows their images, read results, statistics and verification grades.",
         .rect = {1680, 1050, 4380, 1440}, .foreColor = kInk},
        {.name = "DetailsButton", .kind = "CommandButton", .text = "Details", .rect = {3540, 3450, 1200, 375},
         .visible = false, .tabIndex = 1},
        {.name = "cmdOK", .kind = "CommandButton", .captionId = IDS_OK, .rect = {4920, 3450, 1200, 375},
         .tabIndex = 0, .defaultButton = true, .cancelButton = true},
    }};

frmAbout::frmAbout() {
    using F = frmAbout;
    nvforms::BuildForm(*this, kSpec,
                       {
                           {"cmdOK", "Click", &F::cmdOK_Click},
                           {"DetailsButton", "Click", &F::DetailsButton_Click},
                           {"cmdOK", &F::cmdOK},
                           {"DetailsButton", &F::DetailsButton},
                           {"lblTitle", &F::lblTitle},
                           {"lblDescription", &F::lblDescription},
                           {"imgCompanyLogo", &F::imgCompanyLogo},
                       },
                       [this] {
                           // This has to be set before Form_Load, which takes the window's size
                           // from it.
                           setPicture(backgroundPicture());
                           imgCompanyLogo->setPicture(logoPicture());
                           // Transparent labels let the gradient show through behind the text.
                           lblTitle->setBackStyle(nvforms::vbTransparent);
                           lblDescription->setBackStyle(nvforms::vbTransparent);
                           lblDescription->setWordWrap(true);
                       });
    // Opened from a window (the Help menu, the splash), it stands in the middle of that window.
    setStartUpPosition(nvforms::vbStartUpOwner);
}

void frmAbout::Form_Load() {
    // Replaces the caption with the one from the program's string table.
    cmdOK->setCaption(QString::fromStdString(LoadString(IDS_OK)));
    // Exactly as large as its picture, wherever it stands.
    setClientSize(nvforms::PixelsToTwipsX(Picture().width()), nvforms::PixelsToTwipsY(Picture().height()));

    // The call fills four strings, of which only the version with its build is used. Reading it
    // from the program's own file keeps the title in step with the file that is running.
    std::string version, versionWithBuild, fileType, fileSubtype;
    nvversion::GetFileVersionString(ownFilePath(), version, versionWithBuild, fileType, fileSubtype);
    // The title is built from the text in the table, not from the label's current caption, so
    // loading the form again cannot append the version a second time.
    const std::string_view designed = nvforms::findRow(kSpec, "lblTitle")->text;
    lblTitle->setCaption(QString::fromStdString(std::string(designed) + " " + versionWithBuild));

    // The level is read once at load, so a change while the box is open does not show or hide the
    // button.
    DetailsButton->setVisible(g_FirmwareLevel >= kDetailsLevel);
}

void frmAbout::cmdOK_Click() { Unload(); }

// The name is passed with its length because a string view need not end in a null character.
// Without a settings window the click does nothing; otherwise the box owns it while it is open.
void frmAbout::DetailsButton_Click() {
    const std::string_view name = frmSettings::kSpec.name;
    frmSettings* settings = nvforms::Forms::get<frmSettings>(QString::fromUtf8(name.data(), name.size()));
    if (settings) settings->Show(nvforms::vbModal, this);
}

nvforms::Form* LoadAboutBox() { return nvforms::Forms::LoadNew<frmAbout>(QStringLiteral("frmAbout")); }

// Registering creates no window: the factory makes a new box each time it is called.
void RegisterAboutBox() {
    nvforms::RegisterFormSpec("zelkova", frmAbout::kSpec, [] { return new frmAbout(); });
}

}  // namespace zelkova
