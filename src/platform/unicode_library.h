// ICU, opened on first use (see lazy_library.h). Only device ID text and
// connection names outside ASCII need it, while mapping its two libraries
// cost every start of every program a third of a millisecond.
#pragma once

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>

#include "platform/lazy_library.h"

// clang-format off
#define QR_ICU_CALLS(X) \
  X(u_isblank) X(u_foldCase) X(u_strToLower) X(u_strCaseCompare)                 \
  X(ucnv_open) X(ucnv_close) X(ucnv_setFromUCallBack) X(ucnv_getMaxCharSize)     \
  X(ucnv_fromUChars) X(UCNV_FROM_U_CALLBACK_STOP)
// clang-format on

namespace qr {

struct Icu {
  QR_ICU_CALLS(QR_LIBRARY_CALL_SLOT)
};

// The bound functions; null, logged once, when the library cannot be opened.
const Icu* icuLibrary();

}  // namespace qr
