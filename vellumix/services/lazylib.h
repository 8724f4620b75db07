// Libraries loaded on first use.  The picture, PDF rendering, download,
// glyph outline, JPEG 2000 and zip libraries are large or bring others, and
// a plain print never calls them; the digest library is large to load and
// a question (--version, -A getBooks) never calls it; the code that does
// reaches their functions through a LazyLibrary, so a program loads a library
// only when one of its functions is first called.
//
//   vellumix::LazyLibrary& vipsLibrary();   // one per library, see below
//   VX_LAZY(vipsLibrary(), vips_init)("vellumix");
//
// VX_LAZY keeps the function's declared type (from the library's own header),
// so calls are checked as direct calls are; each call site looks its symbol
// up once.  A library or symbol that cannot be loaded throws
// LibraryLoadError naming it.
#pragma once

#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "vellumix/services/errors.h"

namespace vellumix {

class LibraryLoadError : public Error {
 public:
  using Error::Error;
};

class LazyLibrary {
 public:
  // The library's file names, tried in order (the first that loads is used).
  LazyLibrary(std::initializer_list<const char*> names);
  LazyLibrary(const LazyLibrary&) = delete;
  LazyLibrary& operator=(const LazyLibrary&) = delete;

  // The address of `symbol`; loads the library on the first call.
  void* symbol(const char* symbol);
  bool loaded() const;

 private:
  void* open();

  std::vector<std::string> names_;
  mutable std::mutex mutex_;
  void* handle_ = nullptr;
  std::string loadedName_;
};

// The libraries the application loads on first use.
LazyLibrary& vipsLibrary();     // picture conversion (and the GLib it brings)
LazyLibrary& popplerLibrary();  // PDF rendering (and the GLib it brings)
LazyLibrary& cairoLibrary();    // drawing
LazyLibrary& curlLibrary();     // downloads
LazyLibrary& freetypeLibrary();  // glyph outlines
LazyLibrary& openjp2Library();   // JPEG 2000 pictures
LazyLibrary& zipLibrary();       // zip archives
LazyLibrary& cryptoLibrary();    // digests, random bytes, Base64
// qpdf is linked into the program, but the libraries it calls are reached
// through forwarders of the same names (services/lazyforward.cpp):
LazyLibrary& gnutlsLibrary();    // qpdf's ciphers, digests and random bytes
LazyLibrary& jpegLibrary();      // JPEG pictures (qpdf's and pdfimage.h's)

}  // namespace vellumix

#define VX_LAZY(library, fn)                                                                        \
  ([]() {                                                                                           \
    static auto* const vxLazyFn = reinterpret_cast<decltype(&fn)>((library).symbol(#fn)); \
    return vxLazyFn;                                                                                \
  }())

#define VX_VIPS(fn) VX_LAZY(::vellumix::vipsLibrary(), fn)
#define VX_POPPLER(fn) VX_LAZY(::vellumix::popplerLibrary(), fn)
#define VX_CAIRO(fn) VX_LAZY(::vellumix::cairoLibrary(), fn)
#define VX_CURL(fn) VX_LAZY(::vellumix::curlLibrary(), fn)
#define VX_FREETYPE(fn) VX_LAZY(::vellumix::freetypeLibrary(), fn)
#define VX_OPENJP2(fn) VX_LAZY(::vellumix::openjp2Library(), fn)
#define VX_ZIP(fn) VX_LAZY(::vellumix::zipLibrary(), fn)
#define VX_CRYPTO(fn) VX_LAZY(::vellumix::cryptoLibrary(), fn)
