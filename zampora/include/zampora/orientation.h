#pragma once

#include <cstdint>

namespace zampora {

// Interface orientations as the host's windowing code knows them.
enum class InterfaceOrientation : int {
  unknown = 0,
  portrait = 1,
  portraitUpsideDown = 2,
  landscapeRight = 3,
  landscapeLeft = 4,
};

// A set of allowed orientations: bit (1 << orientation).
using InterfaceOrientationMask = std::uint32_t;
namespace orientation_mask {
inline constexpr InterfaceOrientationMask portrait = 1u << 1;
inline constexpr InterfaceOrientationMask portraitUpsideDown = 1u << 2;
inline constexpr InterfaceOrientationMask landscapeRight = 1u << 3;
inline constexpr InterfaceOrientationMask landscapeLeft = 1u << 4;
inline constexpr InterfaceOrientationMask landscape = landscapeLeft | landscapeRight;
inline constexpr InterfaceOrientationMask all =
    portrait | portraitUpsideDown | landscapeLeft | landscapeRight;  // 30
}  // namespace orientation_mask

}  // namespace zampora
