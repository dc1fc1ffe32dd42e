/*
 * Opens shared libraries and looks up their functions for the lazy tables, logging each failure to
 * open.
 */
#include "platform/lazy_library.h"

#include <dlfcn.h>

#include "platform/log.h"

namespace qr {

void* openLibrary(const char* soname) {
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* error = dlerror();
    log("Cannot load %s: %s", soname, error ? error : "unknown error");
  }
  return handle;
}

void* LibraryBinder::symbol(const char* name) {
  void* address = dlsym(handle_, name);
  // Logs only the first missing name, since the next line clears complete_.
  if (!address && complete_) log("%s has no function %s", soname_, name);
  if (!address) complete_ = false;
  return address;
}

}  // namespace qr
