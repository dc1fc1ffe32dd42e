/*
 * Percent-escapes text for a URL in a chosen text encoding: characters outside a small ASCII set
 * are turned into the encoding's bytes, and each byte is written as "%" plus two uppercase hex
 * digits. Narrow text in an ASCII-compatible encoding is escaped byte by byte without a converter.
 * Other text goes through an ICU converter opened for each call with a stop callback, so one
 * character the encoding cannot hold makes the whole result none. The characters left unescaped
 * split the text into runs, and each run is converted in one call.
 */
#include "deviceid/percent_escape.h"

#include <memory>
#include <string_view>

#include "platform/unicode_library.h"
#include "values/string.h"

namespace qr {
namespace {

// RFC 2396's unreserved and reserved characters, less the twelve that are
// escaped although a URL may carry most of them.
constexpr bool isLeftUnescaped(char16_t c) noexcept {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '!':
    case '~':
    case '*':
    case '\'':
    case '$':
      return true;
    default:
      return false;
  }
}

// Byte 0xE9 gives "%E9", and a space (0x20) gives "%20".
void appendEscapedByte(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[byte >> 4];
  out += kHex[byte & 15];
}

// Converters exist only where ICU could be opened.
struct ConverterCloser {
  void operator()(UConverter* c) const noexcept { icuLibrary()->ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// Null for a null name, missing ICU, a name ICU does not know, or a failed callback setup; the
// Converter's deleter closes the converter.
Converter openConverter(const char* name) {
  const Icu* icu = icuLibrary();
  if (!name || !icu) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  Converter c(icu->ucnv_open(name, &status));
  if (U_FAILURE(status)) return nullptr;
  // A character the encoding lacks is a failure, never a substitute byte.
  icu->ucnv_setFromUCallBack(c.get(), icu->UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                             &status);
  if (U_FAILURE(status)) return nullptr;
  return c;
}

// Writes a run of characters that need escaping; false when the encoding
// cannot hold them.
bool appendEscapedRun(std::string& out, UConverter* converter, std::u16string_view run) {
  // An empty run occurs between two adjacent unescaped characters, or at either end of the text.
  if (run.empty()) return true;
  const Icu* icu = icuLibrary();
  auto length = static_cast<int32_t>(run.size());
  std::string bytes(static_cast<size_t>(
                        UCNV_GET_MAX_BYTES_FOR_STRING(length, icu->ucnv_getMaxCharSize(converter))),
                    '\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t written = icu->ucnv_fromUChars(
      converter, bytes.data(), static_cast<int32_t>(bytes.size()), run.data(), length, &status);
  // The not-terminated warning only means there was no room for a trailing NUL, which is not
  // needed because written counts the bytes.
  if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return false;
  for (int32_t i = 0; i < written; ++i)
    appendEscapedByte(out, static_cast<unsigned char>(bytes[i]));
  return true;
}

// Capping the unit count keeps the int32_t lengths handed to ICU in range. Example in UTF-8: "a é"
// copies 'a', then converts the run " é" at the end to bytes 20 C3 A9, giving "a%20%C3%A9".
std::optional<std::string> escapeWithConverter(const String& text, UConverter* converter) {
  std::u16string units = text.utf16();
  if (units.size() > static_cast<size_t>(INT32_MAX / 8)) return std::nullopt;
  std::string out;
  out.reserve(units.size() * 3);
  size_t runStart = 0;
  for (size_t i = 0; i < units.size(); ++i) {
    if (!isLeftUnescaped(units[i])) continue;
    if (!appendEscapedRun(out, converter,
                          std::u16string_view(units).substr(runStart, i - runStart)))
      return std::nullopt;
    // Unescaped characters are all ASCII, so each one is a single byte.
    out += static_cast<char>(units[i]);
    runStart = i + 1;
  }
  if (!appendEscapedRun(out, converter, std::u16string_view(units).substr(runStart)))
    return std::nullopt;
  return out;
}

}  // namespace

// An encoding with no ICU converter name gives none. The fast path opens no converter, while the
// converter path gives none when ICU is missing.
std::optional<std::string> percentEscape(const String& text, TextEncoding encoding) {
  const char* name = icuConverterName(encoding);
  if (!name) return std::nullopt;
  if (text.isNarrow() && isASCIICompatible(encoding)) {
    // ASCII text in an encoding that keeps ASCII: each character is its own byte.
    std::string out;
    out.reserve(text.length() * 3);
    for (char c : text.narrow()) {
      if (isLeftUnescaped(static_cast<unsigned char>(c)))
        out += c;
      else
        appendEscapedByte(out, static_cast<unsigned char>(c));
    }
    return out;
  }
  return percentEscape(text, name);
}

std::optional<std::string> percentEscape(const String& text, const char* icuConverterName) {
  Converter converter = openConverter(icuConverterName);
  if (!converter) return std::nullopt;
  return escapeWithConverter(text, converter.get());
}

// True only when a converter opens and takes the stop callback, so it is false whenever ICU is
// missing.
bool isKnownConverterName(const char* icuConverterName) {
  return openConverter(icuConverterName) != nullptr;
}

}  // namespace qr
