# Helpers that declare sources, tests, benchmarks and tools the same way everywhere.
#
# Modules are picked up by file name, so adding a module is adding its files:
#   foo.h / foo.cpp      a module of the folder's library
#   foo_test.cpp         its GoogleTest executable (in a gui/ folder: run on a
#                        virtual display, unless named foo_headless_test.cpp)
#   foo_bench.cpp        its Google Benchmark executable (built, never run by ctest)

# Lists the library sources of DIR (not tests, benchmarks or tool mains).
function(vellumix_library_sources out dir)
  file(GLOB all CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER all EXCLUDE REGEX "_(test|bench)\\.cpp$")
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# vellumix_add_test(name SOURCES a.cpp ... LIBS lib ... [GUI])
# A GUI test is labelled "gui", links the shared GUI test main (which starts
# GTK, or says in one line that it is skipped without a display) and runs
# through scripts/gui_test.sh: a private virtual display, D-Bus session and
# HOME for each run.
function(vellumix_add_test name)
  cmake_parse_arguments(T "GUI" "" "SOURCES;LIBS" ${ARGN})
  if(NOT VELLUMIX_BUILD_TESTS)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  if(T_GUI)
    target_link_libraries(${name} PRIVATE ${T_LIBS} vellumix_guitestmain vellumix_testsupport GTest::gtest)
    add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/scripts/gui_test.sh $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES LABELS "gui" SKIP_RETURN_CODE 77)
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} vellumix_testsupport GTest::gtest GTest::gtest_main)
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "VELLUMIX_DATA=${CMAKE_SOURCE_DIR}/data;LC_ALL=C.UTF-8"
    TIMEOUT 900)
endfunction()

# Lists DIR and every folder below it that holds a .cpp file, sorted.
function(vellumix_source_folders out dir)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(folders)
  foreach(src ${all})
    get_filename_component(folder ${src} DIRECTORY)
    list(APPEND folders ${folder})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  list(SORT folders)
  set(${out} ${folders} PARENT_SCOPE)
endfunction()

# One test executable per *_test.cpp in DIR, linked with LIBS; GUI tests run
# on a virtual display.  A test is named <folder>_<file>.
function(vellumix_add_tests_in dir)
  cmake_parse_arguments(T "GUI" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  get_filename_component(folder ${dir} NAME)
  foreach(src ${tests})
    get_filename_component(name ${src} NAME_WE)
    # A test of a gui/ folder named *_headless_test.cpp needs no display.
    if(T_GUI AND NOT name MATCHES "_headless_test$")
      vellumix_add_test(${folder}_${name} SOURCES ${src} LIBS ${T_LIBS} GUI)
    else()
      vellumix_add_test(${folder}_${name} SOURCES ${src} LIBS ${T_LIBS})
    endif()
  endforeach()
endfunction()

# One benchmark executable per *_bench.cpp in DIR, linked with LIBS.
function(vellumix_add_benchmarks_in dir)
  cmake_parse_arguments(B "" "" "LIBS" ${ARGN})
  if(NOT VELLUMIX_BUILD_BENCHMARKS)
    return()
  endif()
  file(GLOB benches CONFIGURE_DEPENDS ${dir}/*_bench.cpp)
  foreach(src ${benches})
    get_filename_component(name ${src} NAME_WE)
    get_filename_component(folder ${dir} NAME)
    add_executable(${folder}_${name} ${src})
    target_link_libraries(${folder}_${name} PRIVATE ${B_LIBS} vellumix_testsupport benchmark::benchmark benchmark::benchmark_main)
    set_target_properties(${folder}_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  endforeach()
endfunction()

# One executable per .cpp in DIR, named after the file.
function(vellumix_add_tools_in dir)
  cmake_parse_arguments(X "" "" "LIBS" ${ARGN})
  file(GLOB tools CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER tools EXCLUDE REGEX "_(test|bench)\\.cpp$")
  foreach(src ${tools})
    get_filename_component(name ${src} NAME_WE)
    # A tool named like a library (markweft) gets its own target name and
    # keeps the file name.
    set(target ${name})
    if(TARGET ${name})
      set(target ${name}-tool)
    endif()
    add_executable(${target} ${src})
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name})
    target_link_libraries(${target} PRIVATE ${X_LIBS})
    install(TARGETS ${target} RUNTIME DESTINATION bin)
  endforeach()
endfunction()

# clang 14 with libstdc++ 12 cannot compile qpdf's JSON.hh as C++20 (a vector
# of a class still incomplete there): the fuzzing builds, which need clang,
# compile the sources that include qpdf as C++17.  Such a source must not
# include a header that needs C++20.
function(vellumix_qpdf_as_cxx17)
  foreach(src ${ARGN})
    file(STRINGS ${src} qpdf_includes REGEX "#include <qpdf/")
    if(qpdf_includes)
      set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS -std=c++17)
    endif()
  endforeach()
endfunction()
