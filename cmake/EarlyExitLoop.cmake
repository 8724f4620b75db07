# cmake -DEXE=<vellumix> -DDATA=<data folder> -DPROJECTS=<sample projects folder>
#       -DWORK=<scratch folder> [-DRUNS=100] -P EarlyExitLoop.cmake
# Runs `vellumix -A` RUNS times in each of two ways of stopping early while
# the installed fonts are being listed (from the list kept by the first run,
# the quickest way, so that the listing ends about when the program does):
# a damaged data file (initialvalues.json) and a project that does not
# exist.  Fails when a run ends otherwise than with exit code 1 (a crash
# while the program ends).
if(NOT RUNS)
  set(RUNS 100)
endif()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(COPY "${DATA}/" DESTINATION "${WORK}/data")
file(WRITE "${WORK}/data/initialvalues.json" "{ \"damaged\": ")
file(COPY "${PROJECTS}/" DESTINATION "${WORK}/projects")
set(ENV{XDG_CACHE_HOME} "${WORK}/cache")
set(ENV{XDG_CONFIG_HOME} "${WORK}/config")
set(ENV{HOME} "${WORK}/home")
set(damaged_data "${WORK}/data")
set(damaged_project WEB)
set(missing_data "${DATA}")
set(missing_project NOSUCHPROJECT)
foreach(case damaged missing)
  # (set here, not through `cmake -E env`, which hides a crash behind exit code 1)
  set(ENV{VELLUMIX_DATA} "${${case}_data}")
  foreach(i RANGE 1 ${RUNS})
    execute_process(COMMAND ${EXE} -A allvars -p "${WORK}/projects" ${${case}_project}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc STREQUAL "1")
      message(FATAL_ERROR "${case} run ${i}: ended with '${rc}' instead of 1\n${out}${err}")
    endif()
  endforeach()
  message(STATUS "${case}: ${RUNS} early exits, each with exit code 1\n${out}${err}")
endforeach()
file(REMOVE_RECURSE "${WORK}")
