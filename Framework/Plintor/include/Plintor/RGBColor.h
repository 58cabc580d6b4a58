#pragma once

#include "Plintor/Types.h"

namespace Kavro {

// Four bytes in memory order red, green, blue, alpha.
struct RGBColor {
    u8 r = 0;
    u8 g = 0;
    u8 b = 0;
    u8 a = 255;

    constexpr RGBColor() = default;
    constexpr RGBColor(u8 red, u8 green, u8 blue, u8 alpha = 255)
        : r(red), g(green), b(blue), a(alpha) {}
    // From 0xAARRGGBB.
    static constexpr RGBColor FromARGB(u32 argb) noexcept {
        return {u8(argb >> 16), u8(argb >> 8), u8(argb), u8(argb >> 24)};
    }
    constexpr u32 toARGB() const noexcept {
        return (u32(a) << 24) | (u32(r) << 16) | (u32(g) << 8) | u32(b);
    }
    friend constexpr bool operator==(const RGBColor&, const RGBColor&) = default;
};

}  // namespace Kavro
