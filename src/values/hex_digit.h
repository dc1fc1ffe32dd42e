// Reading hexadecimal digits, which UUIDs, URL escapes and property-list
// integers and escapes all contain.
#pragma once

#include <array>
#include <cstdint>

namespace qr {
namespace detail {

inline constexpr auto kHexDigitValues = [] {
  std::array<int8_t, 128> value{};
  value.fill(-1);
  for (int i = 0; i < 10; ++i) value['0' + i] = int8_t(i);
  for (int i = 0; i < 6; ++i) value['a' + i] = value['A' + i] = int8_t(10 + i);
  return value;
}();

}  // namespace detail

// The value of a hexadecimal digit in either case; -1 for any other byte or
// character, including a negative char and an end-of-input marker. By table:
// every plug-in's UUIDs are read at every run.
constexpr int hexDigitValue(int c) noexcept {
  return c >= 0 && c < 128 ? detail::kHexDigitValues[static_cast<size_t>(c)] : -1;
}

}  // namespace qr
