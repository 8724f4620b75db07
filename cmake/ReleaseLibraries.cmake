# The harness-only fuzzing build (VELLUMIX_FUZZ_RELEASE_LIBS=<release build
# folder>): markweft and vellumix_core are the archives of that build, with
# what they link, instead of being compiled again.  fuzz/CMakeLists.txt
# compiles each reader's own sources instrumented into the harnesses.
set(release ${VELLUMIX_FUZZ_RELEASE_LIBS})
foreach(archive markweft/libmarkweft.a vellumix/libvellumix_core.a
                vellumix/CMakeFiles/vellumix_lazyforward.dir/services/lazyforward.cpp.o)
  if(NOT EXISTS ${release}/${archive})
    message(FATAL_ERROR "VELLUMIX_FUZZ_RELEASE_LIBS: ${release}/${archive} is missing (build that folder first)")
  endif()
endforeach()

add_library(markweft STATIC IMPORTED GLOBAL)
set_target_properties(markweft PROPERTIES IMPORTED_LOCATION ${release}/markweft/libmarkweft.a)
target_include_directories(markweft INTERFACE ${CMAKE_SOURCE_DIR})
target_link_libraries(markweft INTERFACE ${VELLUMIX_MARKWEFT_PUBLIC_LIBS} ${VELLUMIX_MARKWEFT_PRIVATE_LIBS})

add_library(vellumix_core STATIC IMPORTED GLOBAL)
set_target_properties(vellumix_core PROPERTIES IMPORTED_LOCATION ${release}/vellumix/libvellumix_core.a)
target_compile_definitions(vellumix_core INTERFACE POINTERHOLDER_TRANSITION=4)
target_link_libraries(vellumix_core INTERFACE ${VELLUMIX_CORE_PUBLIC_LIBS} ${VELLUMIX_CORE_PRIVATE_LIBS}
  PkgConfig::GNUTLS)
# The forwarders go among the program's own objects, before the archives
# (as in the release build).
target_sources(vellumix_core INTERFACE ${release}/vellumix/CMakeFiles/vellumix_lazyforward.dir/services/lazyforward.cpp.o)
