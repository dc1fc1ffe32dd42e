// Keyed hashing of text, so that outside input (Info dictionaries, a cache on
// standard input) cannot choose keys that all land in one run of a
// dictionary's index. SipHash-1-3 with a key drawn once per process. Text of
// ASCII units is hashed as bytes, eight to a block, however it is stored, so
// narrow and wide storage of the same text hash alike; other text is hashed as
// UTF-16 units under a different tweak of the key, so no byte string shares
// its input.
#include <sys/random.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "values/string.h"

namespace qr {
namespace {

struct SipKey {
  uint64_t k0, k1;
};

const SipKey& processKey() {
  static const SipKey key = [] {
    SipKey k{};
    if (getrandom(&k, sizeof k, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof k)) {
      // No entropy this early in boot: still a key no input can know in advance.
      auto now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
      k.k0 = now ^ reinterpret_cast<uintptr_t>(&k);
      k.k1 = (now * 0x9E3779B97F4A7C15ull) ^ static_cast<uint64_t>(getpid());
    }
    return k;
  }();
  return key;
}

constexpr uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

class SipHash13 {
 public:
  explicit SipHash13(uint64_t tweak) {
    const SipKey& k = processKey();
    v0_ = k.k0 ^ 0x736f6d6570736575ull;
    v1_ = k.k1 ^ 0x646f72616e646f6dull ^ tweak;
    v2_ = k.k0 ^ 0x6c7967656e657261ull;
    v3_ = k.k1 ^ 0x7465646279746573ull;
  }
  void block(uint64_t m) {
    v3_ ^= m;
    round();
    v0_ ^= m;
  }
  uint64_t finish(uint64_t lastBlock) {
    block(lastBlock);
    v2_ ^= 0xff;
    round();
    round();
    round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  void round() {
    v0_ += v1_;
    v1_ = rotl(v1_, 13) ^ v0_;
    v0_ = rotl(v0_, 32);
    v2_ += v3_;
    v3_ = rotl(v3_, 16) ^ v2_;
    v0_ += v3_;
    v3_ = rotl(v3_, 21) ^ v0_;
    v2_ += v1_;
    v1_ = rotl(v1_, 17) ^ v2_;
    v2_ = rotl(v2_, 32);
  }
  uint64_t v0_, v1_, v2_, v3_;
};

// Strings keep 32 bits of their hash, the two halves folded together.
size_t fold(uint64_t h) noexcept { return static_cast<uint32_t>(h ^ (h >> 32)); }

constexpr uint64_t kBytesTweak = 0;
constexpr uint64_t kUnitsTweak = 0xee;

// A byte count in the top byte of the last block, the standard closing.
template <class Byte>
size_t hashBytes(const Byte* p, size_t n) noexcept {
  SipHash13 h(kBytesTweak);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t block = 0;
    if constexpr (sizeof(Byte) == 1 && std::endian::native == std::endian::little)
      std::memcpy(&block, p + i, 8);  // one load, the first byte lowest as below
    else
      for (int k = 0; k < 8; ++k) block |= uint64_t(static_cast<uint8_t>(p[i + k])) << (8 * k);
    h.block(block);
  }
  uint64_t last = static_cast<uint64_t>(n) << 56;
  for (int shift = 0; i < n; ++i, shift += 8) last |= uint64_t(static_cast<uint8_t>(p[i])) << shift;
  return fold(h.finish(last));
}

size_t hashWideUnits(const char16_t* p, size_t n) noexcept {
  SipHash13 h(kUnitsTweak);
  size_t i = 0;
  for (; i + 4 <= n; i += 4)
    h.block(uint64_t(p[i]) | uint64_t(p[i + 1]) << 16 | uint64_t(p[i + 2]) << 32 |
            uint64_t(p[i + 3]) << 48);
  uint64_t last = static_cast<uint64_t>(2 * n) << 56;
  for (int shift = 0; i < n; ++i, shift += 16) last |= uint64_t(p[i]) << shift;
  return fold(h.finish(last));
}

}  // namespace

size_t hashCodeUnits(std::string_view narrow) noexcept {
  return hashBytes(narrow.data(), narrow.size());
}

size_t hashCodeUnits(std::u16string_view wide) noexcept {
  for (char16_t unit : wide)
    if (unit >= 0x80) return hashWideUnits(wide.data(), wide.size());
  return hashBytes(wide.data(), wide.size());
}

}  // namespace qr
