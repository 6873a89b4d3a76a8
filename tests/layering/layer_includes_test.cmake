# The include check on small trees: each case lays out a few sources in a
# fresh folder, runs the check on it as the configuration does, and expects it
# to pass or to fail naming the include that climbs.
#   cmake -DCHECK=<cmake/layer_includes.cmake> -DWORK=<scratch folder> -P layer_includes_test.cmake
cmake_minimum_required(VERSION 3.25)

set(failures 0)

# tess_case(<name> <PASS|FAIL> <expected text or ""> <file> <content> [<file> <content>]...)
function(tess_case name expect expected)
  set(root ${WORK}/${name})
  file(REMOVE_RECURSE ${root})
  # Every tree has the four core folders and a front end, even when empty.
  foreach(folder platform crypto archive ops app)
    file(MAKE_DIRECTORY ${root}/${folder})
  endforeach()
  set(args ${ARGN})
  while(args)
    list(POP_FRONT args file content)
    file(WRITE ${root}/${file} "${content}\n")
  endwhile()
  execute_process(COMMAND ${CMAKE_COMMAND} -DTESS_LAYER_ROOT=${root} -DTESS_LAYERS=platform,crypto,archive,ops
                          -P ${CHECK}
                  RESULT_VARIABLE status ERROR_VARIABLE errors OUTPUT_QUIET)
  set(ok TRUE)
  if(expect STREQUAL "PASS" AND NOT status EQUAL 0)
    set(ok FALSE)
  endif()
  if(expect STREQUAL "FAIL" AND status EQUAL 0)
    set(ok FALSE)
  endif()
  if(expected)
    string(FIND "${errors}" "${expected}" at)
    if(at EQUAL -1)
      set(ok FALSE)
    endif()
  endif()
  if(ok)
    message(STATUS "ok   ${name}")
  else()
    message(STATUS "FAIL ${name}: status ${status}\n${errors}")
    math(EXPR count "${failures} + 1")
    set(failures ${count} PARENT_SCOPE)
  endif()
endfunction()

tess_case(downward_includes PASS ""
  ops/job.cpp "#include \"ops/job.h\"\n#include \"archive/store.h\"\n#include \"platform/result.h\""
  archive/store.h "#include \"crypto/keys.h\"\n#include <vector>"
  crypto/keys.cpp "#include \"crypto/keys.h\"\n#include \"platform/secret.h\""
  platform/secret.cpp "#include \"platform/secret.h\"")
tess_case(crypto_includes_archive FAIL "crypto/keys.cpp includes archive/format.h"
  crypto/keys.cpp "#include \"crypto/keys.h\"\n#include \"archive/format.h\"")
tess_case(platform_includes_ops_from_a_header FAIL "platform/seam.h includes ops/job.h"
  platform/seam.h "#pragma once\n  #  include \"ops/job.h\"")
tess_case(core_includes_front_end FAIL "archive/document.cpp includes app/window.h"
  archive/document.cpp "#include \"app/window.h\"")
# Library headers and commented text are not the project's folders.
tess_case(other_includes_pass PASS ""
  platform/file.cpp "#include <sys/stat.h>\n#include \"openssl/des.h\"\n// #include \"ops/job.h\" in a comment")

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) of the include check went wrong")
endif()
