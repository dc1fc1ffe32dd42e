/*
 * Reads and writes the dashed 36-character hex form of a 16-byte UUID, and compares and hashes the
 * bytes. parse and isSpelledBy share one table of digit positions and one dash check, so they
 * accept exactly the same text. string() always writes upper case.
 */
#include "values/uuid.h"

#include <cstring>

#include "values/hex_digit.h"

namespace qr {
namespace {

// Where each byte's two hex digits stand between the four dashes.
constexpr uint8_t kDigits[16] = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};

bool hasDashesInPlace(std::string_view text) {
  return text.size() == 36 && text[8] == '-' && text[13] == '-' && text[18] == '-' &&
         text[23] == '-';
}

}  // namespace

Ref<UUID> UUID::fromString(std::string_view text) {
  std::optional<Bytes> bytes = parse(text);
  return bytes ? qr::make<UUID>(*bytes) : nullptr;
}

std::optional<UUID::Bytes> UUID::parse(std::string_view text) {
  if (!hasDashesInPlace(text)) return std::nullopt;
  Bytes bytes{};
  for (size_t b = 0; b < bytes.size(); ++b) {
    int hi = hexDigitValue(text[kDigits[b]]), lo = hexDigitValue(text[kDigits[b] + 1]);
    // A negative value from either digit makes the OR negative, so one test rejects the pair.
    if ((hi | lo) < 0) return std::nullopt;
    // For the text "4A", this gives 4 << 4 | 10, which is 0x4A.
    bytes[b] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return bytes;
}

bool UUID::isSpelledBy(std::string_view text) const noexcept {
  if (!hasDashesInPlace(text)) return false;
  // Each digit is checked against its byte's high or low nibble, with no byte array built.
  for (size_t b = 0; b < bytes_.size(); ++b)
    if (hexDigitValue(text[kDigits[b]]) != bytes_[b] >> 4 ||
        hexDigitValue(text[kDigits[b] + 1]) != (bytes_[b] & 15))
      return false;
  return true;
}

std::string UUID::string() const {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < bytes_.size(); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping that kDigits expects.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[bytes_[i] >> 4];
    out += hex[bytes_[i] & 15];
  }
  return out;
}

bool UUID::isEqual(const Object& other) const noexcept {
  if (this == &other) return true;
  return other.kind() == TypeKind::UUID && static_cast<const UUID&>(other).bytes_ == bytes_;
}

size_t UUID::hash() const noexcept {
  uint64_t a, b;
  std::memcpy(&a, bytes_.data(), 8);
  std::memcpy(&b, bytes_.data() + 8, 8);
  // Multiplying one half before the XOR keeps equal halves from cancelling to zero. The value
  // depends on host byte order.
  return static_cast<size_t>(a ^ (b * 0x9E3779B97F4A7C15ull));
}

}  // namespace qr
