# cmake -DEXE=<program> -DFORBIDDEN=<regex> -P CheckStartLibraries.cmake
# Fails when <program> loads, at start, a shared library whose file name
# matches <regex> (the libraries it needs, and the ones those need, as ldd
# lists them).
execute_process(COMMAND ldd ${EXE} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ldd ${EXE} failed")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(bad)
set(count 0)
foreach(line ${lines})
  string(STRIP "${line}" line)
  string(REGEX REPLACE "[ \t].*" "" name "${line}")
  get_filename_component(name "${name}" NAME)
  math(EXPR count "${count} + 1")
  if(name MATCHES "${FORBIDDEN}")
    list(APPEND bad ${name})
  endif()
endforeach()
if(bad)
  message(FATAL_ERROR "${EXE} loads at start: ${bad}")
endif()
message(STATUS "${EXE} loads ${count} libraries at start, none matching ${FORBIDDEN}")
