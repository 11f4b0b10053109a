/*
 * Draws the main window's toolbar pictures from simple shapes at run time. MainWindowPicture
 * chooses a pair of colours for the normal or greyed look, looks the key up in a fixed table and
 * runs the drawing found there on a painter scaled to the asked size. The drawing functions work
 * in 24-unit coordinates and know nothing of the final pixel size. Pens and brushes carry over
 * from one shape to the next, so the order of the calls within a drawing matters. A key without an
 * entry still gets a picture, made from its first letters.
 */
#include "programs/zelkova/mainwindow/basicinterface_pictures.h"

#include <QPainter>
#include <QPolygonF>

#include <functional>
#include <map>

#include "forms/imagelist.h"

namespace zelkova {
namespace {

// Every picture is drawn on a 24-unit square and scaled to the asked size.
constexpr double kUnits = 24.0;

// The two colours that change between the normal and the greyed look. Black, white and other fixed
// colours in the drawings stay the same in both.
struct Ink {
    QColor body;
    QColor accent;
};

void camera(QPainter& p, const Ink& ink) {
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(ink.body);
    p.drawRoundedRect(QRectF(2, 7, 16, 11), 2, 2);
    p.setBrush(ink.accent);
    p.drawEllipse(QPointF(10, 12.5), 3.5, 3.5);
    // Back to the body colour, or the part on the right would be filled like the lens.
    p.setBrush(ink.body);
    p.drawPolygon(QPolygonF({QPointF(18, 10), QPointF(22, 8), QPointF(22, 17), QPointF(18, 15)}));
}

void addCamera(QPainter& p, const Ink& ink) {
    camera(p, ink);
    // The plus sign goes on last, over the finished camera, in a darker accent so that it stands
    // out from the lens colour.
    p.setPen(QPen(ink.accent.darker(150), 2.5));
    p.drawLine(QPointF(17, 1.5), QPointF(17, 7.5));
    p.drawLine(QPointF(14, 4.5), QPointF(20, 4.5));
}

void control(QPainter& p, const Ink& ink) {
    // a hand on a key: the lock the camera gives one client
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(ink.accent);
    p.drawEllipse(QPointF(8, 12), 5, 5);
    // The white disc over the larger one makes the hole in the key's head, so it must be drawn
    // second.
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(8, 12), 1.8, 1.8);
    p.setBrush(ink.accent);
    p.drawRect(QRectF(12.5, 10.5, 9, 3));
    p.drawRect(QRectF(17, 13.5, 2, 3));
    p.drawRect(QRectF(20, 13.5, 2, 4));
}

void terminal(QPainter& p, const Ink& ink) {
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(ink.body);
    p.drawRect(QRectF(2, 3, 20, 16));
    p.setPen(QPen(ink.accent, 1.5));
    p.drawPolyline(QPolygonF({QPointF(5, 7), QPointF(8, 10), QPointF(5, 13)}));
    p.drawLine(QPointF(10, 14), QPointF(16, 14));
    // Black again for the stand; the accent pen was only for the prompt and its line.
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(QPointF(8, 21), QPointF(16, 21));
}

void reports(QPainter& p, const Ink& ink) {
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4, 2, 16, 20));
    p.setPen(QPen(ink.accent, 1.5));
    // Rows lie at y = 6, 9.2, 12.4, 15.6 and 18.8. Odd rows stop at x = 14 and even ones at 17,
    // which gives the ragged edge of text.
    for (int row = 0; row < 5; ++row) p.drawLine(QPointF(7, 6 + row * 3.2), QPointF(row % 2 ? 14 : 17, 6 + row * 3.2));
}

void tune(QPainter& p, const Ink& ink) {
    p.setPen(QPen(Qt::black, 1.5));
    for (int i = 0; i < 3; ++i) p.drawLine(QPointF(5 + i * 7, 3), QPointF(5 + i * 7, 21));
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(ink.accent);
    const double knobs[] = {14, 7, 17};
    // Each knob is centred on its rail: for i = 0 it spans x 2 to 8 around the rail at 5, and y 12
    // to 16 around the knob height of 14.
    for (int i = 0; i < 3; ++i) p.drawRect(QRectF(2 + i * 7, knobs[i] - 2, 6, 4));
}

void chart(QPainter& p, const Ink& ink) {
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(QPointF(3, 2), QPointF(3, 21));
    p.drawLine(QPointF(3, 21), QPointF(22, 21));
    p.setPen(QPen(ink.accent, 2));
    p.drawPolyline(QPolygonF({QPointF(4, 17), QPointF(9, 11), QPointF(13, 14), QPointF(18, 5), QPointF(22, 8)}));
}

void filmstrip(QPainter& p, const Ink& ink) {
    // No outline here: a pen one unit wide would cover much of the holes, which are only 2 by 1.5
    // units.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 40, 40));
    p.drawRect(QRectF(1, 5, 22, 14));
    p.setBrush(Qt::white);
    for (int i = 0; i < 6; ++i) {
        p.drawRect(QRectF(2.5 + i * 3.5, 6, 2, 1.5));
        p.drawRect(QRectF(2.5 + i * 3.5, 16.5, 2, 1.5));
    }
    p.setBrush(ink.accent);
    // Frames start at x = 2.5, 9.5 and 16.5; the last ends at 22, in line with the last hole and
    // inside the film's edge at 23.
    for (int i = 0; i < 3; ++i) p.drawRect(QRectF(2.5 + i * 7, 9, 5.5, 6));
}

void network(QPainter& p, const Ink& ink) {
    p.setPen(QPen(Qt::black, 1.2));
    p.drawLine(QPointF(12, 8), QPointF(12, 14));
    p.drawLine(QPointF(4, 14), QPointF(20, 14));
    p.drawLine(QPointF(4, 14), QPointF(4, 16));
    p.drawLine(QPointF(20, 14), QPointF(20, 16));
    // The boxes come after the lines, so they cover the line ends that touch them.
    p.setBrush(ink.accent);
    p.drawRect(QRectF(8, 2, 8, 6));
    p.drawRect(QRectF(1, 16, 7, 5));
    p.drawRect(QRectF(16, 16, 7, 5));
}

void live(QPainter& p, const Ink& ink) {
    p.setPen(Qt::NoPen);
    p.setBrush(ink.accent);
    p.drawPolygon(QPolygonF({QPointF(6, 4), QPointF(20, 12), QPointF(6, 20)}));
}

void grab(QPainter& p, const Ink& ink) {
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(ink.body);
    p.drawRect(QRectF(3, 5, 18, 14));
    p.setBrush(ink.accent);
    // The polygon closes itself from the last point to the first, which draws the base line at y =
    // 18.
    p.drawPolygon(QPolygonF({QPointF(4, 18), QPointF(10, 10), QPointF(14, 15), QPointF(17, 12), QPointF(20, 18)}));
}

// Takes no Ink, so a picture made of letters looks the same whether or not it is disabled.
void word(QPainter& p, const QString& text) {
    QFont f = p.font();
    f.setBold(true);
    // The size is in drawing units because the painter is already scaled: in an 18-pixel picture
    // the letters are 9 * 18 / 24 = 6.75 pixels high.
    f.setPixelSize(9);
    p.setFont(f);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(1, 5, 22, 14));
    p.drawText(QRectF(1, 5, 22, 14), Qt::AlignCenter, text);
}

void exposure(QPainter& p, const Ink& ink) {
    p.setPen(QPen(ink.accent, 2));
    for (int i = 0; i < 8; ++i) {
        QLineF ray(QPointF(12, 12), QPointF(12, 2));
        // setAngle turns the line about its start and keeps its length of 10, so it must come
        // before setP1 moves that start outwards. For i = 2 the ray points straight up and runs
        // from (12, 6.5) to (12, 2), clear of the disc of radius 4.
        ray.setAngle(i * 45.0);
        ray.setP1(ray.pointAt(0.55));
        p.drawLine(ray);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(ink.accent);
    p.drawEllipse(QPointF(12, 12), 4, 4);
}

void regionOfInterest(QPainter& p, const Ink& ink) {
    p.setPen(QPen(ink.accent, 1.5, Qt::DashLine));
    // Without a brush the inside of the frame stays transparent.
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(4, 5, 16, 14));
    p.setPen(Qt::NoPen);
    p.setBrush(ink.accent);
    // Each handle is a 4-unit square centred on a corner: (4, 5) gives x 2 to 6 and y 3 to 7.
    for (const QPointF c : {QPointF(4, 5), QPointF(20, 5), QPointF(20, 19), QPointF(4, 19)})
        p.drawRect(QRectF(c.x() - 2, c.y() - 2, 4, 4));
}

using Drawing = std::function<void(QPainter&, const Ink&)>;

const std::map<QString, Drawing>& drawings() {
    // Built once, on the first call, and shared afterwards. Keys must match exactly, including
    // case.
    static const std::map<QString, Drawing> all = {
        {QStringLiteral("addcamera"), addCamera},
        {QStringLiteral("control"), control},
        {QStringLiteral("terminal"), terminal},
        {QStringLiteral("reports"), reports},
        {QStringLiteral("report"), reports},
        {QStringLiteral("tune"), tune},
        {QStringLiteral("chart"), chart},
        {QStringLiteral("filmstrip"), filmstrip},
        {QStringLiteral("network"), network},
        {QStringLiteral("live"), live},
        {QStringLiteral("grab"), grab},
        {QStringLiteral("quicklearn"), [](QPainter& p, const Ink&) { word(p, QStringLiteral("L")); }},
        {QStringLiteral("roi"), regionOfInterest},
        {QStringLiteral("exposure"), exposure},
        {QStringLiteral("tif"), [](QPainter& p, const Ink&) { word(p, QStringLiteral("tif")); }},
        {QStringLiteral("cam"), camera},
    };
    return all;
}

}  // namespace

QPixmap MainWindowPicture(const QString& key, int pixels, bool disabled) {
    const Ink ink = disabled ? Ink{QColor(200, 200, 200), QColor(150, 150, 150)}
                             : Ink{QColor(170, 190, 215), QColor(20, 90, 190)};
    // A missing key is not an error; the iterator is tested inside the drawing, which then writes
    // the key's first three letters in a box.
    const auto found = drawings().find(key);
    return nvforms::DrawnPixmap(pixels, nvforms::Antialias::On, [&](QPainter& p) {
        // Maps the 24 units onto the asked size: at 18 pixels the factor is 0.75, so a shape 16
        // units wide becomes 12 pixels.
        p.scale(pixels / kUnits, pixels / kUnits);
        if (found != drawings().end())
            found->second(p, ink);
        else
            word(p, key.left(3));
    });
}

}  // namespace zelkova
