// Zero-filled scratch tables for one large operation, such as the per-object
// index of a binary property-list read. A large table is mapped from the
// kernel rather than taken from the heap: it needs no clearing pass, pages
// no one touches cost nothing, and it can sit on huge pages (huge_pages.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

namespace qr {

class ZeroedBlock {
 public:
  // Throws std::bad_alloc when no memory is left.
  explicit ZeroedBlock(size_t bytes);
  ~ZeroedBlock();
  ZeroedBlock(const ZeroedBlock&) = delete;
  ZeroedBlock& operator=(const ZeroedBlock&) = delete;

  void* data() const noexcept { return data_; }

 private:
  void* data_ = nullptr;
  size_t size_;
  bool mapped_;
};

// count elements of a type for which all-zero bytes are a valid value.
template <class T>
class ZeroedTable {
  static_assert(std::is_trivially_default_constructible_v<T> &&
                std::is_trivially_destructible_v<T>);

 public:
  explicit ZeroedTable(size_t count)
      : block_(count <= SIZE_MAX / sizeof(T) ? count * sizeof(T) : throw std::bad_alloc()),
        items_(static_cast<T*>(block_.data())),
        count_(count) {}
  T& operator[](size_t i) noexcept { return items_[i]; }
  const T& operator[](size_t i) const noexcept { return items_[i]; }
  T* begin() noexcept { return items_; }
  T* end() noexcept { return items_ + count_; }

 private:
  ZeroedBlock block_;
  T* items_;
  size_t count_;
};

}  // namespace qr
