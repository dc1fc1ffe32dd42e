/*
 * Builds immutable strings from UTF-8, ASCII or UTF-16 input and implements the String and
 * MutableString operations declared alongside. Immutable strings made here are StoredString
 * objects whose code units follow the object in the same block, one byte per unit or two.
 * Conversions from UTF-16 go through fromKnownUnits, which picks one byte per unit whenever every
 * unit is below 0x80, so narrow storage only ever holds ASCII. A MutableString keeps its text in a
 * std::string until a non-ASCII unit arrives, then in a std::u16string until setString starts
 * over. It must call sync() after each change so the base class points at the current buffer and
 * drops its cached hash.
 */
#include "values/string.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace qr {
namespace {

// An immutable string and its code units in one allocation, so that a parsed
// property list of a million short strings costs one block per string.
class StoredString final : public String {
 public:
  // Copies length units of one or two bytes each to just past the object and ends them with one
  // zero byte. The 32-bit limit matches the length field that setStorage narrows to.
  static Ref<String> create(const void* units, size_t length, bool wide) {
    if (length > UINT32_MAX) throw std::length_error("string too long");
    size_t bytes = length * (wide ? sizeof(char16_t) : 1);
    auto* s = newInBlock<StoredString>(sizeof(StoredString) + bytes + 1);
    char* tail = reinterpret_cast<char*>(s + 1);
    if (bytes) std::memcpy(tail, units, bytes);
    tail[bytes] = 0;
    s->setStorage(tail, length, wide);
    return Ref<String>::adopt(s);
  }

  // Immutable, so a copy is one more reference to this object instead of a new block.
  Ref<String> copy() const override { return Ref<String>(const_cast<StoredString*>(this)); }

 protected:
  void dispose() const noexcept override { destroyInBlock(); }
};

bool allNarrow(std::u16string_view units) noexcept {
  for (char16_t c : units)
    if (c >= 0x80) return false;
  return true;
}

// Keeps narrow storage ASCII-only: any unit at or above 0x80 keeps the whole string wide.
// Otherwise each unit is cut to one byte, so u"ab" becomes the two bytes 'a' and 'b'.
Ref<String> fromKnownUnits(std::u16string_view units) {
  if (!allNarrow(units)) return StoredString::create(units.data(), units.size(), true);
  std::string narrow(units.size(), '\0');
  for (size_t i = 0; i < units.size(); ++i) narrow[i] = static_cast<char>(units[i]);
  return StoredString::create(narrow.data(), narrow.size(), false);
}

}  // namespace

bool isASCII(std::string_view bytes) noexcept {
  // A word at a time: every parser asks this of every string it reads.
  const char* p = bytes.data();
  size_t n = bytes.size();
  // ORs every byte into one word. A byte of 0x80 or more anywhere sets the high bit of some byte
  // lane, which the final mask finds. memcpy allows loads at any alignment.
  uint64_t seen = 0;
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    seen |= word;
  }
  for (; n > 0; ++p, --n) seen |= static_cast<unsigned char>(*p);
  return (seen & 0x8080808080808080ull) == 0;
}

// Fails on stray continuation bytes, lead bytes 0xF8 and up, truncated sequences, overlong forms,
// surrogate code points and values past 0x10FFFF, leaving out partly filled. reserve(in.size()) is
// enough because no sequence yields more units than it has bytes.
bool decodeUTF8(std::string_view in, std::u16string& out) {
  out.clear();
  out.reserve(in.size());
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const auto* end = p + in.size();
  while (p < end) {
    unsigned c = *p;
    if (c < 0x80) {
      out.push_back(static_cast<char16_t>(c));
      ++p;
      continue;
    }
    int extra;
    uint32_t cp, min;
    if ((c & 0xE0) == 0xC0) {
      extra = 1, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, cp = c & 0x07, min = 0x10000;
    } else {
      return false;
    }
    // The bytes left, lead included, must number at least extra + 1.
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    // min rejects overlong forms: C0 80 decodes to 0, below 0x80, so it fails.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    // For example, U+1F600 is 0xF600 after the subtraction, giving the pair 0xD800 + 0x3D = 0xD83D
    // and 0xDC00 + 0x200 = 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    p += extra + 1;
  }
  return true;
}

// Appends to out without clearing it. A high surrogate followed by a low one is joined into one
// code point, and any other surrogate is written as U+FFFD (EF BF BD).
void encodeUTF8(std::u16string_view units, std::string& out) {
  out.reserve(out.size() + units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t cp = units[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
}

Ref<String> String::fromUTF8(std::string_view utf8) {
  // All-ASCII bytes skip decoding and are stored narrow as they are.
  if (isASCII(utf8)) return fromASCII(utf8);
  std::u16string units;
  if (!decodeUTF8(utf8, units)) return nullptr;
  return fromKnownUnits(units);
}

Ref<String> String::fromASCII(std::string_view ascii) {
  return StoredString::create(ascii.data(), ascii.size(), false);
}

Ref<String> String::fromUTF16(std::u16string_view units) { return fromKnownUnits(units); }

Ref<String> String::make(std::string_view utf8) {
  if (auto s = fromUTF8(utf8)) return s;
  // Replace each ill-formed byte; only reached for text that broke a promise.
  std::u16string units;
  std::u16string piece;
  size_t i = 0;
  while (i < utf8.size()) {
    // The lead byte alone sets the length tried. Continuation bytes get 1 and bytes 0xF8 and up
    // get 4, and both then fail to decode. On failure only one byte is replaced and the scan
    // resumes at the next one, so "a\xE2\x82b" becomes a, U+FFFD, U+FFFD, b.
    size_t len = 1;
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0xF0)
      len = 4;
    else if (c >= 0xE0)
      len = 3;
    else if (c >= 0xC0)
      len = 2;
    if (i + len <= utf8.size() && decodeUTF8(utf8.substr(i, len), piece)) {
      units += piece;
      i += len;
    } else {
      units.push_back(0xFFFD);
      ++i;
    }
  }
  return fromKnownUnits(units);
}

Ref<String> String::empty() {
  // Built on the first call only; C++ runs a function-local static initializer once even when
  // threads race to it.
  static String* const shared = [] {
    RegionScope heap(RegionScope::Heap);  // kept for good: no region may hold it
    return immortal(StoredString::create("", 0, false).leak());
  }();
  return Ref<String>(shared);
}

std::u16string String::utf16() const {
  if (wide_) return std::u16string(wide());
  std::u16string out(length_, u'\0');
  auto n = narrow();
  // Each ASCII byte widens to the unit of the same value.
  for (size_t i = 0; i < n.size(); ++i) out[i] = static_cast<unsigned char>(n[i]);
  return out;
}

std::string String::utf8() const {
  if (!wide_) return std::string(narrow());
  std::string out;
  encodeUTF8(wide(), out);
  return out;
}

Ref<String> String::substring(size_t start, size_t count) const {
  // Clamps both ends: on a length-5 string, substring(3, 10) gives units 3 and 4, and substring(9,
  // 1) gives the empty string. A wide slice goes back through fromKnownUnits, so one that is all
  // ASCII is stored narrow.
  start = std::min<size_t>(start, length_);
  count = std::min<size_t>(count, length_ - start);
  if (!wide_) return StoredString::create(narrow().data() + start, count, false);
  return fromKnownUnits(wide().substr(start, count));
}

int String::compare(const String& other) const noexcept {
  // Narrow text is ASCII, whose byte order is its unit order, so the library comparison serves.
  // Its sign is reduced to -1, 0 or 1.
  if (!wide_ && !other.wide_) {
    int r = narrow().compare(other.narrow());
    return (r > 0) - (r < 0);
  }
  // Otherwise it compares unit by unit. When one string is a prefix of the other, the shorter
  // orders first.
  size_t n = std::min(length_, other.length_);
  for (size_t i = 0; i < n; ++i) {
    char16_t a = at(i), b = other.at(i);
    if (a != b) return a < b ? -1 : 1;
  }
  return (length_ > other.length_) - (length_ < other.length_);
}

bool String::equals(std::string_view ascii) const noexcept {
  // Wide text is compared unit against byte, each byte read unsigned.
  if (ascii.size() != length_) return false;
  if (!wide_) return narrow() == ascii;
  for (size_t i = 0; i < ascii.size(); ++i)
    if (at(i) != static_cast<unsigned char>(ascii[i])) return false;
  return true;
}

bool String::hasPrefix(const String& prefix) const noexcept {
  if (prefix.length_ > length_) return false;
  for (size_t i = 0; i < prefix.length_; ++i)
    if (at(i) != prefix.at(i)) return false;
  return true;
}

bool String::hasPrefix(std::string_view ascii) const noexcept {
  if (ascii.size() > length_) return false;
  for (size_t i = 0; i < ascii.size(); ++i)
    if (at(i) != static_cast<unsigned char>(ascii[i])) return false;
  return true;
}

Ref<MutableString> String::mutableCopy() const { return qr::make<MutableString>(*this); }

Ref<String> String::copy() const {
  return wide_ ? StoredString::create(data_, length_, true)
               : StoredString::create(data_, length_, false);
}

bool String::isEqual(const Object& other) const noexcept {
  if (this == &other) return true;
  if (other.kind() != TypeKind::String) return false;
  const auto& o = static_cast<const String&>(other);
  if (length_ != o.length_) return false;
  // Mixed storage goes through compare, since a MutableString that was widened can hold ASCII text
  // wide.
  if (!wide_ && !o.wide_) return std::memcmp(data_, o.data_, length_) == 0;
  return compare(o) == 0;
}

size_t String::hash() const noexcept {
  // 0 means not yet computed. Threads that race each compute and store the same value, so relaxed
  // order suffices, and a hash that folds to 0 is recomputed on each call. hashCodeUnits hashes
  // narrow and wide forms of the same text alike, as isEqual's mixed case needs.
  uint32_t h = hash_.load(std::memory_order_relaxed);
  if (h == 0) {
    h = static_cast<uint32_t>(wide_ ? hashCodeUnits(wide()) : hashCodeUnits(narrow()));
    hash_.store(h, std::memory_order_relaxed);
  }
  return h;
}

// Copies the bytes into units and frees the narrow buffer. Once wide, the string stays wide until
// setString.
void MutableString::widen() {
  if (isWide_) return;
  wide_.assign(narrow_.begin(), narrow_.end());
  narrow_.clear();
  narrow_.shrink_to_fit();
  isWide_ = true;
}

// Called after every change: appending or replacing may move the buffer, and setStorage also
// clears the cached hash.
void MutableString::sync() noexcept {
  if (isWide_)
    setStorage(wide_.data(), wide_.size(), true);
  else
    setStorage(narrow_.data(), narrow_.size(), false);
}

void MutableString::append(const String& text) {
  // narrow_ only receives ASCII: narrow Strings, allNarrow units or isASCII bytes, as each append
  // path checks.
  if (!isWide_ && text.isNarrow()) {
    narrow_ += text.narrow();
  } else {
    widen();
    if (text.isNarrow())
      wide_.append(text.narrow().begin(), text.narrow().end());
    else
      wide_ += text.wide();
  }
  sync();
}

void MutableString::append(std::u16string_view units) {
  if (!isWide_ && allNarrow(units)) {
    for (char16_t c : units) narrow_.push_back(static_cast<char>(c));
  } else {
    widen();
    wide_ += units;
  }
  sync();
}

void MutableString::appendUTF8(std::string_view utf8) {
  if (!isWide_ && isASCII(utf8)) {
    narrow_ += utf8;
    sync();
    return;
  }
  // Non-ASCII or already wide text is decoded by make, so ill-formed bytes arrive as U+FFFD.
  append(*String::make(utf8));
}

void MutableString::replace(size_t start, size_t count, const String& with) {
  start = std::min<size_t>(start, length());
  count = std::min<size_t>(count, length() - start);
  if (!isWide_ && with.isNarrow()) {
    narrow_.replace(start, count, with.narrow());
  } else {
    widen();
    wide_.replace(start, count, with.utf16());
  }
  sync();
}

void MutableString::setString(const String& text) {
  // Without this check, clearing the buffers would also empty the text about to be appended.
  if (&text == this) return;
  narrow_.clear();
  wide_.clear();
  isWide_ = false;
  append(text);
}

Ref<String> MutableString::copy() const {
  // narrow_ holds only ASCII, so fromUTF8 takes its ASCII path and never gives null. Wide text
  // that is all ASCII comes out narrow.
  return isWide_ ? fromKnownUnits(wide_) : String::fromUTF8(narrow_);
}

}  // namespace qr
