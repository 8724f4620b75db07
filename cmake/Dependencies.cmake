# Third-party libraries, all from Debian packages installed by scripts/deps.sh.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
find_package(EXPAT REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(BZip2 REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto SSL)
find_package(CURL REQUIRED)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(QPDF REQUIRED IMPORTED_TARGET libqpdf)
# qpdf is linked statically: the shared libqpdf brings GnuTLS and libjpeg
# (and GnuTLS its own train of libraries) into every program at start.  The
# archive's calls to those two reach them through forwarders that load them
# on first use (vellumix/services/lazyforward.cpp); their headers declare
# what the forwarders define.
find_library(QPDF_STATIC_LIBRARY NAMES libqpdf.a HINTS ${QPDF_LIBRARY_DIRS} NO_CACHE)
if(NOT QPDF_STATIC_LIBRARY)
  message(FATAL_ERROR "The static qpdf library (libqpdf.a, Debian package libqpdf-dev) was not found")
endif()
add_library(vellumix::qpdf_static STATIC IMPORTED)
set_target_properties(vellumix::qpdf_static PROPERTIES
  IMPORTED_LOCATION ${QPDF_STATIC_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES "${QPDF_INCLUDE_DIRS}"
  INTERFACE_LINK_LIBRARIES vellumix::zlib)
# ICU, PCRE2, expat and zlib each as one target that names the shared
# library, or the archive for an executable whose VELLUMIX_STATIC_RUNTIME
# property is on (the batch program, vellumix/CMakeLists.txt): it then
# starts without loading and binding them.
function(vellumix_runtime_library name shared)
  set(archives)
  foreach(archive ${ARGN})
    find_library(VELLUMIX_ARCHIVE_${archive} NAMES lib${archive}.a NO_CACHE)
    if(NOT VELLUMIX_ARCHIVE_${archive})
      message(FATAL_ERROR "The static library lib${archive}.a (from its Debian -dev package) was not found")
    endif()
    list(APPEND archives ${VELLUMIX_ARCHIVE_${archive}})
  endforeach()
  add_library(vellumix::${name} INTERFACE IMPORTED)
  set_target_properties(vellumix::${name} PROPERTIES INTERFACE_LINK_LIBRARIES
    "$<IF:$<BOOL:$<TARGET_PROPERTY:VELLUMIX_STATIC_RUNTIME>>,${archives},${shared}>")
endfunction()
vellumix_runtime_library(icu "ICU::i18n;ICU::uc;ICU::data" icui18n icuuc icudata)
vellumix_runtime_library(pcre2 PkgConfig::PCRE2 pcre2-8)
vellumix_runtime_library(expat EXPAT::EXPAT expat)
vellumix_runtime_library(zlib ZLIB::ZLIB z)
pkg_check_modules(GNUTLS REQUIRED IMPORTED_TARGET gnutls)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(LIBJPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(OPENJP2 REQUIRED IMPORTED_TARGET libopenjp2)
pkg_check_modules(VIPS REQUIRED IMPORTED_TARGET vips)
pkg_check_modules(POPPLER_GLIB REQUIRED IMPORTED_TARGET poppler-glib)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)

# What the two libraries link, named once: the harness-only fuzzing build
# (cmake/ReleaseLibraries.cmake) gives the same to a release build's archives.
set(VELLUMIX_MARKWEFT_PUBLIC_LIBS nlohmann_json::nlohmann_json Threads::Threads)
set(VELLUMIX_MARKWEFT_PRIVATE_LIBS vellumix::pcre2 vellumix::expat vellumix::icu)
set(VELLUMIX_CORE_PUBLIC_LIBS markweft vellumix::qpdf_static)
set(VELLUMIX_CORE_PRIVATE_LIBS vellumix::pcre2 PkgConfig::LIBZIP PkgConfig::FREETYPE PkgConfig::OPENJP2
    PkgConfig::VIPS PkgConfig::POPPLER_GLIB PkgConfig::CAIRO vellumix::expat vellumix::icu
    vellumix::zlib BZip2::BZip2 OpenSSL::Crypto CURL::libcurl ${CMAKE_DL_LIBS})

if(VELLUMIX_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(VELLUMIX_BUILD_BENCHMARKS)
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    set(VELLUMIX_BUILD_BENCHMARKS OFF)
  endif()
endif()
if(VELLUMIX_BUILD_GUI)
  pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
  pkg_check_modules(GTKSOURCEVIEW REQUIRED IMPORTED_TARGET gtksourceview-3.0)
endif()
