// The search area's rectangle in camera image pixels, as the drawing object keeps it: four 16-bit
// edges held inside the 660 x 494 image (nothing orders them: Left may exceed Right), an outline
// colour, and the four corner handles a user drags.
#pragma once

#include <cstdint>
#include <optional>

namespace normalize {

class SearchBounds {
public:
    static constexpr int kMaxRight = 659;
    static constexpr int kMaxBottom = 493;
    static constexpr int kHandleCount = 4;
    static constexpr std::uint32_t kCyan = 0xFFFF00;  // OLE colour, 0x00BBGGRR

    enum class Edge { Left, Top, Right, Bottom };

    std::int16_t Left() const { return m_left; }
    std::int16_t Top() const { return m_top; }
    std::int16_t Right() const { return m_right; }
    std::int16_t Bottom() const { return m_bottom; }
    std::int32_t Color() const { return m_color; }
    std::int16_t edge(Edge e) const;

    // Stores value as a 16-bit edge and clamps; false (nothing changed) when it does not fit.
    bool setEdge(Edge e, std::int32_t value);
    void setColor(std::int32_t value) {
        m_color = value;
        ClampBounds();
    }

    // Corner index 0-3 (top left, top right, bottom right, bottom left); nothing for another.
    struct Point {
        double x, y;
    };
    std::optional<Point> handle(int index) const;
    // The corner's two edges to x and y rounded half to even, then clamped; another index changes
    // nothing. A coordinate beyond the 16-bit range is clamped, one that is not a number ignored.
    void moveHandleTo(int index, double x, double y);
    // Every edge moved by the deltas, rounded half to even, then clamped (at an image edge only the
    // crossing edge is held, so the rectangle shrinks).
    void moveRelative(double dx, double dy);
    // Edges included.
    bool pointIsInside(double x, double y) const;

    void ClampBounds();

private:
    static std::int16_t dragged(double value, std::int16_t old);

    std::int32_t m_color = kCyan;
    std::int16_t m_left = 0, m_top = 0, m_right = kMaxRight, m_bottom = kMaxBottom;
};

}  // namespace normalize
