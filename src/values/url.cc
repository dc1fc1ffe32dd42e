/*
 * Parses, builds and resolves URLs held as text, and percent-escapes and decodes path bytes. A URL
 * keeps its text as given. When it has a base, it also keeps the absolute text that resolve()
 * built from the two at construction. absoluteURL, hasDirectoryPath, isFileURL and fileSystemPath
 * work from absoluteString(). Equality and hashing look only at the text as given and the base, so
 * two URLs that reach the same place through different bases are not equal.
 */
#include "values/url.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "values/hex_digit.h"
#include "values/string.h"

namespace qr {
namespace {

// Bytes a path keeps as they are in a URL; every other byte is escaped.
constexpr auto kPathSafe = [] {
  // Built at compile time: letters, digits and the listed punctuation stay as they are. '%' is not
  // among them, so a literal percent is escaped to %25 and percentDecode gives it back.
  std::array<bool, 256> safe{};
  for (int c = 0; c < 256; ++c)
    safe[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  for (char c : std::string_view("-._~!$&'()*+,=:@/")) safe[static_cast<unsigned char>(c)] = true;
  return safe;
}();

bool isPathSafe(unsigned char c) { return kPathSafe[c]; }

// Appends bytes to out, every byte that may not stand in a URL path as "%XX".
void appendEscapedPath(std::string& out, std::string_view bytes) {
  static const char hex[] = "0123456789ABCDEF";
  // Copies each run of safe bytes with one append, then writes the byte after it as '%' and two
  // uppercase hex digits, so "a b" becomes "a%20b".
  for (size_t i = 0; i < bytes.size();) {
    size_t safe = i;
    while (safe < bytes.size() && isPathSafe(static_cast<unsigned char>(bytes[safe]))) ++safe;
    out.append(bytes, i, safe - i);
    if (safe == bytes.size()) break;
    auto c = static_cast<unsigned char>(bytes[safe]);
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 15];
    i = safe + 1;
  }
}

bool isValidURLText(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The c <= 0x20 test also keeps NUL away from strchr, whose search would otherwise match the
    // terminator.
    if (c <= 0x20 || c >= 0x7F || std::strchr("\"<>\\^`{|}", c)) return false;
    // A '%' needs two hex digits after it: "%41" passes, and a trailing "%4" fails.
    if (c == '%' &&
        (i + 2 >= text.size() || hexDigitValue(text[i + 1]) < 0 || hexDigitValue(text[i + 2]) < 0))
      return false;
  }
  return true;
}

// Length of "scheme:" at the start, or 0 when the text has no scheme.
size_t schemeLength(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return 0;
  for (size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == ':') return i + 1;
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return 0;
  }
  return 0;
}

// Walks the segments between slashes. "." is dropped, ".." drops the segment before it (none at
// the root), and empty segments stay. A final "." or ".." leaves a trailing slash, so
// "/a/b/../c/." becomes "/a/c/".
std::string removeDotSegments(std::string_view path) {
  std::vector<std::string_view> out;
  bool absolute = !path.empty() && path[0] == '/';
  size_t pos = absolute ? 1 : 0;
  bool trailingSlash = false;
  // The <= lets the text after a trailing slash count as an empty last segment, which keeps "/a/"
  // as it is.
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    std::string_view seg = path.substr(pos, end - pos);
    bool last = end == path.size();
    if (seg == ".") {
      trailingSlash = last;
    } else if (seg == "..") {
      if (!out.empty()) out.pop_back();
      trailingSlash = last;
    } else {
      out.push_back(seg);
      trailingSlash = false;
    }
    pos = end + 1;
  }
  std::string result = absolute ? "/" : "";
  for (size_t i = 0; i < out.size(); ++i) {
    if (i) result += '/';
    result += out[i];
  }
  if (trailingSlash && (result.empty() || result.back() != '/')) result += '/';
  return result;
}

// Splits "scheme://authority/path" into its scheme-and-authority prefix and path.
void splitAuthority(std::string_view abs, std::string_view& prefix, std::string_view& path) {
  size_t scheme = schemeLength(abs);
  size_t start = scheme;
  if (abs.substr(scheme, 2) == "//") {
    size_t slash = abs.find('/', scheme + 2);
    start = slash == std::string_view::npos ? abs.size() : slash;
  }
  prefix = abs.substr(0, start);
  path = abs.substr(start);
}

std::string resolve(std::string_view rel, const URL* base) {
  // Text with its own scheme is already absolute and ignores the base.
  if (!base || schemeLength(rel) > 0) return std::string(rel);
  std::string_view baseAbs = base->absoluteString();
  std::string_view prefix, basePath;
  splitAuthority(baseAbs, prefix, basePath);
  // A reference starting with "//" keeps only the base's scheme.
  if (rel.substr(0, 2) == "//")
    return std::string(baseAbs.substr(0, schemeLength(baseAbs))) + std::string(rel);
  if (rel.empty()) return std::string(baseAbs);
  if (rel[0] == '/') return std::string(prefix) + removeDotSegments(rel);
  std::string merged(basePath.substr(0, basePath.rfind('/') + 1));
  if (merged.empty()) merged.push_back('/');
  merged += rel;
  return std::string(prefix) + removeDotSegments(merged);
}

std::string currentDirectory() {
  std::vector<char> buf(4096);
  // Doubles the buffer while getcwd reports ERANGE; any other failure gives the root.
  while (!getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) return "/";
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

}  // namespace

std::string percentEscapePath(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  appendEscapedPath(out, bytes);
  return out;
}

std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    // min turns npos into the end, so the last run of plain text is copied the same way.
    size_t escape = std::min(text.find('%', i), text.size());
    out.append(text, i, escape - i);
    if (escape == text.size()) break;
    // A '%' without two hex digits after it fails the whole decode. Decoded bytes can be any
    // value, NUL included.
    int high = escape + 2 < text.size() ? hexDigitValue(text[escape + 1]) : -1;
    int low = high >= 0 ? hexDigitValue(text[escape + 2]) : -1;
    if (low < 0) return std::nullopt;
    out += static_cast<char>(high << 4 | low);
    i = escape + 3;
  }
  return out;
}

URL::URL(std::string relative, Ref<URL> base)
    : relative_(std::move(relative)), base_(std::move(base)) {
  // absolute_ is filled only when there is a base.
  if (base_) absolute_ = resolve(relative_, base_.get());
}

Ref<URL> URL::withString(std::string_view text, const Ref<URL>& base) {
  if (!isValidURLText(text)) return nullptr;
  // Without a base, the text needs a scheme. With one, text that has its own scheme drops the
  // base.
  if (!base && schemeLength(text) == 0) return nullptr;
  return Ref<URL>::adopt(new URL(std::string(text), schemeLength(text) ? nullptr : base));
}

Ref<URL> URL::fileURL(std::string_view path, bool isDirectory) {
  // A relative path is taken against the working directory, which is made a directory URL first.
  if (!path.empty() && path[0] == '/') return fileURL(path, isDirectory, nullptr);
  std::string cwd = currentDirectory();
  auto base = fileURL(cwd, true, nullptr);
  return fileURL(path, isDirectory, base);
}

Ref<URL> URL::fileURL(std::string_view path, bool isDirectory, const Ref<URL>& base) {
  const bool absolute = !path.empty() && path[0] == '/';
  if (!absolute && !base) return fileURL(path, isDirectory);
  // Discovery makes one of these for every bundle: the text is put together in place.
  std::string text;
  text.reserve(path.size() + 8);
  if (absolute) text = "file://";
  appendEscapedPath(text, path);
  if (isDirectory && (text.empty() || text.back() != '/')) text += '/';
  return Ref<URL>::adopt(new URL(std::move(text), absolute ? nullptr : base));
}

Ref<URL> URL::absoluteURL() const {
  // Without a base a URL is its own absolute form, and URLs never change.
  if (!base_) return Ref<URL>(const_cast<URL*>(this));
  return Ref<URL>::adopt(new URL(absolute_, nullptr));
}

bool URL::hasDirectoryPath() const noexcept {
  std::string_view prefix, path;
  splitAuthority(absoluteString(), prefix, path);
  return !path.empty() && path.back() == '/';
}

bool URL::isFileURL() const noexcept {
  const std::string& absolute = absoluteString();
  // Only a scheme of exactly "file:", in any letter case, counts.
  return schemeLength(absolute) == 5 && strncasecmp(absolute.c_str(), "file:", 5) == 0;
}

std::optional<std::string> URL::fileSystemPath() const {
  if (!isFileURL()) return std::nullopt;
  std::string_view rest = std::string_view(absoluteString()).substr(5);
  // The authority must be empty or localhost; any other host gives no local path.
  if (rest.substr(0, 2) == "//") {
    size_t slash = rest.find('/', 2);
    std::string_view authority =
        rest.substr(2, slash == std::string_view::npos ? slash : slash - 2);
    if (!authority.empty() && authority != "localhost") return std::nullopt;
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  auto path = percentDecode(rest);
  if (!path || path->empty() || path->find('\0') != std::string::npos) return std::nullopt;
  while (path->size() > 1 && path->back() == '/') path->pop_back();
  return path;
}

bool URL::isEqual(const Object& other) const noexcept {
  if (this == &other) return true;
  if (other.kind() != TypeKind::URL) return false;
  const auto& o = static_cast<const URL&>(other);
  // Bases are compared as well, through equal.
  return relative_ == o.relative_ && equal(base_, o.base_);
}

size_t URL::hash() const noexcept {
  // Registries key modules by URL and look each up several times a run.
  size_t h = hash_.load(std::memory_order_relaxed);
  if (h == 0) {
    // Only the text as given is hashed, which URLs equal by isEqual always share. 0 means not yet
    // computed.
    h = hashCodeUnits(std::string_view(relative_));
    hash_.store(h, std::memory_order_relaxed);
  }
  return h;
}

}  // namespace qr
