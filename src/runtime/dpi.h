// Our forms are laid out in pixels at 96 dots per inch. On a screen of another resolution
// every such value goes through this one rule, so that the controls and what is painted
// into them stay in step to the pixel.
#pragma once
#include <cstdint>

constexpr int kDesignDpi = 96;

// `value` design pixels at `dpi`, rounded as the system's MulDiv rounds (half away from
// zero), the rounding Windows programs scale their layouts with.
inline int ScaleToDpi(int value, int dpi) {
  const std::int64_t product = static_cast<std::int64_t>(value) * dpi;
  const std::int64_t half = kDesignDpi / 2;
  return static_cast<int>((product >= 0 ? product + half : product - half) / kDesignDpi);
}
