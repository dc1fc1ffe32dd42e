// Huge pages for memory one owner fills at once. Where every first touch of
// a page traps (virtual machines), one fault per 2 MiB instead of per 4 KiB
// is much of the time spent filling large buffers.
#pragma once

#include <cstddef>

namespace qr {

// The size of the huge pages asked for, and the boundary they start at.
inline constexpr size_t kHugePageSize = size_t(2) << 20;

// Asks for huge pages behind the whole 2 MiB pages within [p, p + n); the
// rest keeps ordinary pages. Only a hint: harmless where huge pages are off.
void adviseHugePages(void* p, size_t n) noexcept;

}  // namespace qr
