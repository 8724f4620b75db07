/*
 * Tests loading on first use against zlib, which the tests also call directly, so results reached
 * through dlsym can be compared with the direct calls. Made-up file names serve as libraries that
 * fail to load. The last test looks up functions in the application's own libraries.
 */
#include "vellumix/services/lazylib.h"

#include <zlib.h>

#include <string>

#include <gtest/gtest.h>

#include "support/testsupport.h"

namespace {

using vellumix::LazyLibrary;
using vellumix::LibraryLoadError;

// A function and not a local variable, because the lambda in VX_LAZY captures nothing.
LazyLibrary& zlibAfterAMissingOne() {
  static LazyLibrary lib{"libvellumix-missing.so.7", "libz.so.1"};
  return lib;
}

TEST(LazyLibrary, LoadsOnFirstUseTryingTheNamesInOrder) {
  LazyLibrary lib{"libvellumix-missing.so.7", "libz.so.1"};
  EXPECT_FALSE(lib.loaded());
  auto* version = reinterpret_cast<decltype(&zlibVersion)>(lib.symbol("zlibVersion"));
  EXPECT_TRUE(lib.loaded());
  EXPECT_EQ(std::string(version()), std::string(zlibVersion()));
}

TEST(LazyLibrary, CallsThroughTheMacroKeepTheFunctionsType) {
  EXPECT_EQ(std::string(VX_LAZY(zlibAfterAMissingOne(), zlibVersion)()), std::string(zlibVersion()));
  // Adler-32 of "abc" from 1: the sums are 1+97+98+99 = 295 and 98+196+295 = 589, so both sides
  // give 589 * 65536 + 295 = 38600999.
  EXPECT_EQ(VX_LAZY(zlibAfterAMissingOne(), adler32)(1, reinterpret_cast<const Bytef*>("abc"), 3),
            adler32(1, reinterpret_cast<const Bytef*>("abc"), 3));
}

TEST(LazyLibrary, AMissingLibraryIsNamed) {
  LazyLibrary lib{"libvellumix-missing.so.7", "libvellumix-missing.so.8"};
  try {
    lib.symbol("anything");
    FAIL() << "no error";
  } catch (const LibraryLoadError& e) {
    // Only the start is compared, as the text after the colon comes from dlerror().
    EXPECT_TRUE(std::string(e.what()).starts_with("Cannot load the library libvellumix-missing.so.7: ")) << e.what();
  }
  EXPECT_FALSE(lib.loaded());
}

TEST(LazyLibrary, AMissingFunctionIsNamed) {
  LazyLibrary lib{"libvellumix-missing.so.7", "libz.so.1"};
  // libz.so.1 did load, so the error gives that name and not the first in the list.
  EXPECT_THROW_MSG(lib.symbol("vellumixNoSuchFunction"), LibraryLoadError,
                   "The library libz.so.1 has no function vellumixNoSuchFunction");
}

// The libraries the application loads on first use are found on this system
// under the names it asks for.
TEST(LazyLibrary, TheApplicationsLibrariesLoad) {
  EXPECT_NE(vellumix::vipsLibrary().symbol("vips_init"), nullptr);
  // dlsym on a handle also searches the library's dependencies, which is how a GLib function is
  // found through libvips.
  EXPECT_NE(vellumix::vipsLibrary().symbol("g_object_unref"), nullptr);
  EXPECT_NE(vellumix::popplerLibrary().symbol("poppler_page_render"), nullptr);
  EXPECT_NE(vellumix::popplerLibrary().symbol("g_filename_to_uri"), nullptr);
  EXPECT_NE(vellumix::cairoLibrary().symbol("cairo_pdf_surface_create"), nullptr);
  EXPECT_NE(vellumix::curlLibrary().symbol("curl_easy_perform"), nullptr);
  EXPECT_NE(vellumix::freetypeLibrary().symbol("FT_Outline_Decompose"), nullptr);
  EXPECT_NE(vellumix::openjp2Library().symbol("opj_decode"), nullptr);
  EXPECT_NE(vellumix::zipLibrary().symbol("zip_source_buffer_create"), nullptr);
  EXPECT_NE(vellumix::cryptoLibrary().symbol("EVP_Digest"), nullptr);
}

}  // namespace
