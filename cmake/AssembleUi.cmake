# Assembles the window's UI definition from its fragments.
#   cmake -DUI_DIR=<fragments> -DOUT=<vellumix.glade> -P AssembleUi.cmake
#
# Each fragment is a GtkBuilder document of its own (a UI designer opens it).
# The top document is UI_DIR/vellumix.ui; a comment
#   <!-- fragment pages/layout.ui -->
# in any document is replaced by the objects of that fragment, i.e. what its
# <interface> element holds without the <requires> line.  Fragments may name
# further fragments; each is used once.
cmake_minimum_required(VERSION 3.25)

function(fragment_body path out)
  file(READ ${path} text)
  string(REGEX REPLACE "^.*<interface[^>]*>" "" text "${text}")
  string(REGEX REPLACE "</interface>[ \t\r\n]*$" "" text "${text}")
  string(REGEX REPLACE "[ \t]*<requires[^>]*/>[\r\n]*" "" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

file(READ ${UI_DIR}/vellumix.ui doc)
set(used)
foreach(pass RANGE 8)
  string(REGEX MATCHALL "<!-- fragment [^ ]+ -->" markers "${doc}")
  if(NOT markers)
    break()
  endif()
  foreach(marker ${markers})
    string(REGEX REPLACE "<!-- fragment ([^ ]+) -->" "\\1" name "${marker}")
    if(name IN_LIST used)
      message(FATAL_ERROR "AssembleUi: fragment ${name} is named twice")
    endif()
    if(NOT EXISTS ${UI_DIR}/${name})
      message(FATAL_ERROR "AssembleUi: no fragment ${UI_DIR}/${name}")
    endif()
    list(APPEND used ${name})
    fragment_body(${UI_DIR}/${name} body)
    string(REPLACE "${marker}" "${body}" doc "${doc}")
  endforeach()
endforeach()
string(REGEX MATCH "<!-- fragment [^ ]+ -->" left "${doc}")
if(left)
  message(FATAL_ERROR "AssembleUi: fragments nested too deeply at ${left}")
endif()
file(GLOB_RECURSE all RELATIVE ${UI_DIR} ${UI_DIR}/*.ui)
list(REMOVE_ITEM all vellumix.ui)
foreach(f ${all})
  if(NOT f IN_LIST used)
    message(FATAL_ERROR "AssembleUi: fragment ${f} is not used")
  endif()
endforeach()
file(WRITE ${OUT}.tmp "${doc}")
file(RENAME ${OUT}.tmp ${OUT})
