/*
 * Loads shared libraries with dlopen when a function of theirs is first asked for. symbol() goes
 * through open(), which keeps the handle under the mutex so that one object loads its library
 * once. The accessors at the end give the whole program one object per library.
 */
#include "vellumix/services/lazylib.h"

#include <dlfcn.h>

namespace vellumix {

LazyLibrary::LazyLibrary(std::initializer_list<const char*> names) : names_(names.begin(), names.end()) {}

void* LazyLibrary::open() {
  std::lock_guard lock(mutex_);
  // A failed open leaves handle_ null, so the next call tries the names again.
  if (handle_) return handle_;
  std::string why;
  for (const std::string& name : names_) {
    if (void* h = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      handle_ = h;
      loadedName_ = name;
      return h;
    }
    // The last failure's reason is kept, while the message below gives the first name tried.
    if (const char* e = dlerror()) why = e;
  }
  throw LibraryLoadError("Cannot load the library " + (names_.empty() ? std::string() : names_.front()) +
                         (why.empty() ? std::string() : ": " + why));
}

void* LazyLibrary::symbol(const char* symbol) {
  void* h = open();
  void* p = dlsym(h, symbol);
  // loadedName_ is read without the lock: open() has returned, and nothing writes it once handle_
  // is set.
  if (!p) throw LibraryLoadError("The library " + loadedName_ + " has no function " + symbol);
  return p;
}

bool LazyLibrary::loaded() const {
  std::lock_guard lock(mutex_);
  return handle_ != nullptr;
}

// The libraries are never closed: their functions may be called until the
// program ends.
LazyLibrary& vipsLibrary() {
  // Built on the first call, which only stores the name; dlopen waits for symbol().
  static LazyLibrary lib{"libvips.so.42"};
  return lib;
}

LazyLibrary& popplerLibrary() {
  static LazyLibrary lib{"libpoppler-glib.so.8"};
  return lib;
}

LazyLibrary& cairoLibrary() {
  static LazyLibrary lib{"libcairo.so.2"};
  return lib;
}

LazyLibrary& curlLibrary() {
  static LazyLibrary lib{"libcurl.so.4"};
  return lib;
}

LazyLibrary& freetypeLibrary() {
  static LazyLibrary lib{"libfreetype.so.6"};
  return lib;
}

LazyLibrary& openjp2Library() {
  static LazyLibrary lib{"libopenjp2.so.7"};
  return lib;
}

LazyLibrary& zipLibrary() {
  static LazyLibrary lib{"libzip.so.4"};
  return lib;
}

LazyLibrary& cryptoLibrary() {
  static LazyLibrary lib{"libcrypto.so.3"};
  return lib;
}

LazyLibrary& gnutlsLibrary() {
  static LazyLibrary lib{"libgnutls.so.30"};
  return lib;
}

LazyLibrary& jpegLibrary() {
  static LazyLibrary lib{"libjpeg.so.62"};
  return lib;
}

}  // namespace vellumix
