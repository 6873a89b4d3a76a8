# The layering rule for includes: each core folder includes only its own
# headers and those of the folders below it, so an include that climbs back up
# fails the configuration instead of waiting for a link error or a review.
#
#   tess_check_layer_includes(<root> <lowest folder> ... <highest folder>)
#
# Every "#include "<folder>/..."" in a listed folder's sources must name that
# folder or one listed before it; a folder of <root> that is not listed at all
# (the front ends) counts as above every listed one. Run as a script
# (cmake -DTESS_LAYER_ROOT=<root> -DTESS_LAYERS=a,b,c -P layer_includes.cmake)
# it checks a tree on its own.

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

function(tess_check_layer_includes root)
  set(layers ${ARGN})
  file(GLOB entries LIST_DIRECTORIES true RELATIVE ${root} ${root}/*)
  set(folders "")
  foreach(entry IN LISTS entries)
    if(IS_DIRECTORY ${root}/${entry})
      list(APPEND folders ${entry})
    endif()
  endforeach()
  set(below "")
  set(problems "")
  foreach(layer IN LISTS layers)
    list(APPEND below ${layer})
    file(GLOB sources ${root}/${layer}/*.h ${root}/${layer}/*.cpp ${root}/${layer}/*.h.in)
    foreach(source IN LISTS sources)
      file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/")
      foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"/]+)/([^\"]*)\".*" "\\1;\\2" parts "${line}")
        list(GET parts 0 folder)
        list(GET parts 1 header)
        if(folder IN_LIST folders AND NOT folder IN_LIST below)
          file(RELATIVE_PATH shown ${root} ${source})
          list(APPEND problems "  ${shown} includes ${folder}/${header}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(problems)
    string(REPLACE ";" "\n" listed "${problems}")
    message(FATAL_ERROR "An include climbs the layers (${layers}, each may use only those before it):\n${listed}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE AND DEFINED TESS_LAYER_ROOT)
  string(REPLACE "," ";" tess_layers "${TESS_LAYERS}")
  tess_check_layer_includes(${TESS_LAYER_ROOT} ${tess_layers})
endif()
