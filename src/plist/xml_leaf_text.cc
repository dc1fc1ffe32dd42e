/*
 * Converts the text of property-list leaf elements to values and back: integers, reals and base64
 * data. parseInteger and parseReal trim XML white space first and return null for any text they
 * cannot take whole. decodeBase64 fills the caller's vector and reports failure with false.
 * encodeBase64 and formatReal write into a buffer the caller has sized and return the end of what
 * they wrote.
 */
#include "plist/xml_leaf_text.h"

#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "values/hex_digit.h"

namespace qr::xmlplist {
namespace {

bool isXMLSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// from_chars gives no value for text beyond the range of a double; strtod
// in the C locale rounds it to infinity or zero as other readers do.
double parseOutOfRange(std::string_view text) {
  // Made once for the process; strtod_l then reads '.' as the decimal point whatever the process
  // locale is.
  static locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
  // strtod_l needs a NUL-terminated string, which a view need not end in.
  std::string copy(text);
  return strtod_l(copy.c_str(), nullptr, c);
}

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps each byte to its six-bit value, or -1 outside the alphabet, at compile time; 'a' maps to
// 26.
struct Base64Table {
  int8_t value[256];
  constexpr Base64Table() : value() {
    for (int i = 0; i < 256; ++i) value[i] = -1;
    for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(kBase64Alphabet[i])] = int8_t(i);
  }
};
constexpr Base64Table kBase64;

}  // namespace

std::string_view trimXMLSpace(std::string_view text) noexcept {
  while (!text.empty() && isXMLSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isXMLSpace(text.back())) text.remove_suffix(1);
  return text;
}

Ref<Number> parseInteger(std::string_view text) {
  text = trimXMLSpace(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  unsigned base = 10;
  // Needs more than two characters, so "0x" alone stays decimal and fails on 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return nullptr;
  uint64_t magnitude = 0;
  for (char c : text) {
    int digit = base == 16 ? hexDigitValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
    if (digit < 0) return nullptr;
    // Rejects overflow before it happens: (UINT64_MAX-6)/10 is 1844674407370955160, so that
    // magnitude plus digit 6 is refused, while digit 5 reaches UINT64_MAX exactly.
    if (magnitude > (UINT64_MAX - static_cast<unsigned>(digit)) / base) return nullptr;
    magnitude = magnitude * base + static_cast<unsigned>(digit);
  }
  // Non-negative text keeps the full unsigned range; "-0" becomes integer 0.
  if (!negative) return Number::unsignedInteger(magnitude);
  // INT64_MAX+1 is the magnitude of INT64_MIN, so "-9223372036854775808" is taken and
  // "-9223372036854775809" gives null.
  if (magnitude > uint64_t(INT64_MAX) + 1) return nullptr;
  // Negating in unsigned arithmetic reaches INT64_MIN without overflow.
  return Number::integer(static_cast<int64_t>(0 - magnitude));
}

Ref<Number> parseReal(std::string_view text) {
  text = trimXMLSpace(text);
  std::string_view body = text;
  // from_chars takes a minus sign but not a plus sign.
  if (!body.empty() && body[0] == '+') {
    body.remove_prefix(1);
    // Refuses "+-1" and "++1", which would otherwise read as signed numbers once the plus was
    // gone.
    if (body.empty() || body[0] == '-' || body[0] == '+') return nullptr;
  }
  if (body.empty()) return nullptr;
  double value = 0;
  auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
  // Trailing text such as "1.5x" rejects the whole value.
  if (end != body.data() + body.size()) return nullptr;
  if (error == std::errc::result_out_of_range)
    value = parseOutOfRange(body);
  else if (error != std::errc())
    return nullptr;
  return Number::real(value);
}

bool decodeBase64(std::string_view text, std::vector<uint8_t>& out) {
  out.clear();
  out.reserve(text.size() / 4 * 3 + 3);
  uint32_t group = 0;
  int have = 0;
  size_t padding = 0;
  for (char c : text) {
    // White space may stand anywhere, even inside a group.
    if (isXMLSpace(c)) continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    int v = kBase64.value[static_cast<unsigned char>(c)];
    if (v < 0 || padding) return false;  // nothing but padding and space after padding
    group = (group << 6) | static_cast<uint32_t>(v);
    // Four characters make 24 bits, written as three bytes with the high byte first.
    if (++have == 4) {
      out.push_back(static_cast<uint8_t>(group >> 16));
      out.push_back(static_cast<uint8_t>(group >> 8));
      out.push_back(static_cast<uint8_t>(group));
      group = 0;
      have = 0;
    }
  }
  // A final group of two or three characters carries one or two bytes; the
  // padding, when present, must complete it.
  switch (have) {
    case 0:
      // Padding with no partial group, as in "QUJD=", fails.
      return padding == 0;
    case 2:
      if (padding != 0 && padding != 2) return false;
      // Two characters hold 12 bits, and the top eight are the byte: "QQ" gives 1040, shifted to
      // 65.
      out.push_back(static_cast<uint8_t>(group >> 4));
      return true;
    case 3:
      if (padding > 1) return false;
      out.push_back(static_cast<uint8_t>(group >> 10));
      out.push_back(static_cast<uint8_t>(group >> 2));
      return true;
    // One leftover character holds only six bits, too few for a byte.
    default:
      return false;
  }
}

char* encodeBase64(const uint8_t* bytes, size_t n, char* out) noexcept {
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    uint32_t g = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
    out[0] = kBase64Alphabet[g >> 18];
    out[1] = kBase64Alphabet[(g >> 12) & 63];
    out[2] = kBase64Alphabet[(g >> 6) & 63];
    out[3] = kBase64Alphabet[g & 63];
    out += 4;
  }
  if (i < n) {
    uint32_t g = uint32_t(bytes[i]) << 16;
    if (i + 1 < n) g |= uint32_t(bytes[i + 1]) << 8;
    out[0] = kBase64Alphabet[g >> 18];
    out[1] = kBase64Alphabet[(g >> 12) & 63];
    // One trailing byte gives two characters and "=="; two give three characters and "=".
    out[2] = i + 1 < n ? kBase64Alphabet[(g >> 6) & 63] : '=';
    out[3] = '=';
    out += 4;
  }
  return out;
}

char* formatReal(double value, char* out) noexcept {
  if (std::isnan(value)) {
    // The sign of a NaN is dropped.
    std::memcpy(out, "nan", 3);
    return out + 3;
  }
  if (std::isinf(value)) {
    if (value < 0) *out++ = '-';
    std::memcpy(out, "inf", 3);
    return out + 3;
  }
  // to_chars writes the shortest text that reads back as the same double.
  return std::to_chars(out, out + kMaxRealText, value).ptr;
}

}  // namespace qr::xmlplist
