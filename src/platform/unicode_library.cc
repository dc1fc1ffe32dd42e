/*
 * Binds the ICU functions listed in QR_ICU_CALLS once, on the first call.
 */
#include "platform/unicode_library.h"

namespace qr {

const Icu* icuLibrary() {
  static const Icu* const library = bindLibrary<Icu>(
      QUARRIN_ICU_SONAME, [](LibraryBinder& bind, Icu& t) { QR_ICU_CALLS(QR_LIBRARY_CALL_BIND) });
  return library;
}

}  // namespace qr
