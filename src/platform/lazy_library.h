// Shared libraries opened on first use rather than at every program start.
// The three image libraries bring seven more with them, and mapping and
// relocating the ten cost every run of every program over a millisecond,
// while only the few paths that read or write images need them.
//
// A user lists the functions it calls once, and gets a table of pointers
// named like them, bound on first use:
//
//   #define QR_TIFF_CALLS(X) X(TIFFClose) X(TIFFSetField)
//   QR_LAZY_LIBRARY(Tiff, tiffLibrary, "libtiff.so.6", QR_TIFF_CALLS)
//   if (const Tiff* tiff = tiffLibrary()) tiff->TIFFClose(handle);
#pragma once

namespace qr {

class LibraryBinder {
 public:
  LibraryBinder(void* handle, const char* soname) noexcept : handle_(handle), soname_(soname) {}
  template <class Function>
  void bind(const char* name, Function*& slot) {
    slot = reinterpret_cast<Function*>(symbol(name));
  }
  // False once any name was missing.
  bool complete() const noexcept { return complete_; }

 private:
  void* symbol(const char* name);
  void* handle_;
  const char* soname_;
  bool complete_ = true;
};

// The library by its run-time name, never closed; null, logged, when it
// cannot be opened.
void* openLibrary(const char* soname);

// The table with every function bound, made once per call site and kept for
// the life of the process; null when the library or a function is missing.
template <class Table, class BindAll>
const Table* bindLibrary(const char* soname, BindAll bindAll) {
  void* handle = openLibrary(soname);
  if (!handle) return nullptr;
  auto* table = new Table{};
  LibraryBinder binder(handle, soname);
  bindAll(binder, *table);
  if (binder.complete()) return table;
  delete table;
  return nullptr;
}

}  // namespace qr

#define QR_LIBRARY_CALL_SLOT(name) decltype(&::name) name = nullptr;
// The name is expanded before it is spelled: a library that renames its
// functions with macros (ICU appends its version) is bound by the real names.
#define QR_LIBRARY_SYMBOL_NAME(name) #name
#define QR_LIBRARY_CALL_BIND(name) bind.bind(QR_LIBRARY_SYMBOL_NAME(name), t.name);
// struct Type with a pointer per function that calls lists, and accessor(),
// which gives the table bound from soname, or null; it tries once.
#define QR_LAZY_LIBRARY(Type, accessor, soname, calls)                                   \
  struct Type {                                                                          \
    calls(QR_LIBRARY_CALL_SLOT)                                                          \
  };                                                                                     \
  const Type* accessor() {                                                               \
    static const Type* const library = ::qr::bindLibrary<Type>(                          \
        soname, [](::qr::LibraryBinder& bind, Type& t) { calls(QR_LIBRARY_CALL_BIND) }); \
    return library;                                                                      \
  }
