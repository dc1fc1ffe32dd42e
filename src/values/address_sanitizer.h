// QUARRIN_ASAN is defined when AddressSanitizer instruments the build, with
// its interface for code that hands out memory of its own.
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUARRIN_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(QUARRIN_ASAN)
#define QUARRIN_ASAN 1
#endif

#ifdef QUARRIN_ASAN
#include <sanitizer/asan_interface.h>
#endif
