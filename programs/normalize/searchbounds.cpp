/*
 * Keeps the four edges of a rectangle as 16-bit whole numbers and applies the rules for changing
 * them. Typed values and dragged ones take different paths: the former are refused when out of
 * range, the latter rounded and held at the range's ends. Both paths finish in ClampBounds, which
 * applies the narrower limits of the image.
 */
#include "programs/normalize/searchbounds.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "forms/core/lang.h"

namespace normalize {

std::int16_t SearchBounds::edge(Edge e) const {
    switch (e) {
        case Edge::Left: return m_left;
        case Edge::Top: return m_top;
        case Edge::Right: return m_right;
        case Edge::Bottom: return m_bottom;
    }
    return 0;
}

bool SearchBounds::setEdge(Edge e, std::int32_t value) {
    // The check comes before the cast, which would otherwise turn 40000 into -25536. A value such
    // as -5 passes here and becomes 0 in ClampBounds when it is a left or top edge.
    if (value < std::numeric_limits<std::int16_t>::min() || value > std::numeric_limits<std::int16_t>::max())
        return false;
    const auto v = static_cast<std::int16_t>(value);
    switch (e) {
        case Edge::Left: m_left = v; break;
        case Edge::Top: m_top = v; break;
        case Edge::Right: m_right = v; break;
        case Edge::Bottom: m_bottom = v; break;
    }
    ClampBounds();
    return true;
}

// Corners run clockwise from the top left; moveHandleTo relies on the same numbering.
std::optional<SearchBounds::Point> SearchBounds::handle(int index) const {
    switch (index) {
        case 0: return Point{double(m_left), double(m_top)};
        case 1: return Point{double(m_right), double(m_top)};
        case 2: return Point{double(m_right), double(m_bottom)};
        case 3: return Point{double(m_left), double(m_bottom)};
        default: return std::nullopt;
    }
}

// A dragged coordinate rounded half to even and held in the 16-bit range; one that is not a
// number leaves the edge as it was.
std::int16_t SearchBounds::dragged(double value, std::int16_t old) {
    if (std::isnan(value)) return old;
    // 2.5 becomes 2, 3.5 becomes 4, and 40000 stops at 32767, so the cast always gets a value that
    // fits.
    const double r = nvforms::RoundHalfEven(value);
    return static_cast<std::int16_t>(std::clamp(r, double(std::numeric_limits<std::int16_t>::min()),
                                                double(std::numeric_limits<std::int16_t>::max())));
}

void SearchBounds::moveHandleTo(int index, double x, double y) {
    std::int16_t& ex = (index == 0 || index == 3) ? m_left : m_right;
    std::int16_t& ey = (index == 0 || index == 1) ? m_top : m_bottom;
    // The references above bind to right and bottom even for an unknown index, so this test keeps
    // such an index from moving an edge.
    if (index >= 0 && index < kHandleCount) {
        ex = dragged(x, ex);
        ey = dragged(y, ey);
    }
    ClampBounds();
}

// Edges hold whole numbers, so a shift of 0.4 rounds back to the old place and moves nothing.
void SearchBounds::moveRelative(double dx, double dy) {
    m_left = dragged(m_left + dx, m_left);
    m_right = dragged(m_right + dx, m_right);
    m_top = dragged(m_top + dy, m_top);
    m_bottom = dragged(m_bottom + dy, m_bottom);
    ClampBounds();
}

bool SearchBounds::pointIsInside(double x, double y) const {
    // Points on the outline count as inside.
    return m_left <= x && x <= m_right && m_top <= y && y <= m_bottom;
}

void SearchBounds::ClampBounds() {
    if (m_left < 0) m_left = 0;
    if (m_top < 0) m_top = 0;
    if (m_right > kMaxRight) m_right = kMaxRight;
    if (m_bottom > kMaxBottom) m_bottom = kMaxBottom;
}

}  // namespace normalize
