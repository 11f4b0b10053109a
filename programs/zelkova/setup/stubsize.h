// The size a setup window has until its own layout replaces it.
#pragma once

namespace zelkova {

inline constexpr int kStubClientWidth = 4800;
inline constexpr int kStubClientHeight = 2400;

}  // namespace zelkova
