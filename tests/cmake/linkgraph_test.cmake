# cmake -DSOURCE_ROOT=<repository> -DWORK_DIR=<scratch> -P linkgraph_test.cmake
# Configures small trees through the link-graph check: includes that reach a
# library the includer does not link, from a source or from a header, fail
# the configure and name the file, the header and both libraries; includes
# that follow the links, and those outside the tree, pass; a link cycle is
# still refused. A pending include is let through while it goes against the
# links, and an entry that names no such include fails the configure. A
# library outside tests/ that builds or includes a file of the tests fails
# it too, whatever it links.

set(failures "")

# run_case(name pass|fail) configures the tree in `tree` (entries
# "path|content", later ones replacing earlier, and "lib NAME SOURCES LINKS...",
# the sources parted by commas, a library in the folder of its name) with the
# check's arguments in `check`, and looks for each of `texts` in the output.
function(run_case name expect)
  set(dir "${WORK_DIR}/${name}")
  file(REMOVE_RECURSE "${dir}")
  string(CONCAT top "cmake_minimum_required(VERSION 3.25)\nproject(t LANGUAGES CXX)\n"
    "include(\"${SOURCE_ROOT}/cmake/linkgraph.cmake\")\n")
  set(folders "")
  foreach(entry IN LISTS tree)
    if(entry MATCHES "^lib ([a-z]+) ([^ ]+)( (.*))?$")
      # The last entry for a library wins.
      set(lib ${CMAKE_MATCH_1})
      string(REPLACE "," " " sources "${CMAKE_MATCH_2}")
      set(decl_${lib} "add_library(${lib} STATIC ${sources})\n"
        "target_include_directories(${lib} PUBLIC \"${dir}/src\" \"${dir}/build\")\n")
      if(CMAKE_MATCH_4)
        string(APPEND decl_${lib} "target_link_libraries(${lib} PUBLIC ${CMAKE_MATCH_4})\n")
      endif()
      list(APPEND folders ${lib})
    else()
      string(FIND "${entry}" "|" bar)
      string(SUBSTRING "${entry}" 0 ${bar} path)
      math(EXPR bar "${bar} + 1")
      string(SUBSTRING "${entry}" ${bar} -1 content)
      string(REPLACE "\\n" "\n" content "${content}")
      file(WRITE "${dir}/src/${path}" "${content}\n")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES folders)
  foreach(folder IN LISTS folders)
    string(CONCAT text ${decl_${folder}})
    file(WRITE "${dir}/src/${folder}/CMakeLists.txt" "${text}")
    string(APPEND top "add_subdirectory(${folder})\n")
  endforeach()
  string(APPEND top "halden_check_link_graph(${check})\n")
  file(WRITE "${dir}/src/CMakeLists.txt" "${top}")
  # A generated header, in the build tree: outside the check.
  file(WRITE "${dir}/build/generated.h" "#include \"c/c.h\"\n")

  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${dir}/src" -B "${dir}/build" -G Ninja
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \t\r\n]+" " " all "${out} ${err}")
  if(expect STREQUAL "pass" AND NOT result EQUAL 0)
    set(failures "${failures}\n${name}: the configure failed:\n${err}" PARENT_SCOPE)
    return()
  elseif(expect STREQUAL "fail" AND result EQUAL 0)
    set(failures "${failures}\n${name}: the configure passed" PARENT_SCOPE)
    return()
  endif()
  foreach(text IN LISTS texts)
    string(FIND "${all}" "${text}" at)
    if(at EQUAL -1)
      set(failures "${failures}\n${name}: no \"${text}\" in:\n${err}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# Three libraries, c over b over a.
set(base
  "a/a.h|#pragma once"
  "a/a.cpp|#include \"a/a.h\""
  "b/b.h|#pragma once\\n#include \"a/a.h\""
  "b/b.cpp|#include \"b/b.h\""
  "c/c.h|#pragma once"
  "c/local.h|#pragma once"
  "lib a a.cpp"
  "lib b b.cpp a"
  "lib c c.cpp b")

# A low source reaching up.
set(tree ${base} "a/a.cpp|#include \"a/a.h\"\\n#include \"c/c.h\"" "c/c.cpp|#include \"c/c.h\"")
set(texts "Includes that do not follow the links:"
  "a/a.cpp (library a, layer 0) includes c/c.h of library c (layer 2), but a does not link it and sits below it")
run_case(upward_source fail)

# The same through a path beside the including file.
set(tree ${base} "a/a.cpp|#include \"a/a.h\"\\n#include \"../c/c.h\"" "c/c.cpp|#include \"c/c.h\"")
run_case(upward_relative fail)

# A header-only use: a header of b includes a header of c, which b's
# sources never link; no source of b includes c itself.
set(tree ${base} "b/b.h|#pragma once\\n#include \"c/c.h\"" "c/c.cpp|#include \"c/c.h\"")
set(texts "b/b.h (library b, layer 1) includes c/c.h of library c (layer 2), but b does not link it and sits below it")
run_case(upward_header fail)

# A library of the same layer that is not linked.
set(tree ${base} "c/c.cpp|#include \"c/c.h\"" "d/d.h|#pragma once" "d/d.cpp|#include \"a/a.h\"\\n#include \"b/b.h\"" "lib d d.cpp a")
set(texts "d/d.cpp (library d, layer 1) includes b/b.h of library b (layer 1), but d does not link it, directly or through its links")
run_case(unlinked_sibling fail)

# Own headers, one beside the file, one through two links, a system header
# and a generated one: all allowed.
set(tree ${base}
  "c/c.cpp|#include \"c/c.h\"\\n#include \"local.h\"\\n#include \"a/a.h\"\\n#include <vector>\\n#include \"generated.h\"\\n#include \"missing/elsewhere.h\"")
set(texts "Library layers (3 libraries")
run_case(following_links pass)

# A header whose source this configuration leaves out belongs with a
# library that is not built either: a guarded include of it from above
# passes, though the folder's built library does not link what it includes.
set(tree ${base} "c/c.cpp|#include \"c/c.h\"\\n#include \"b/tool.h\"" "b/tool.h|#pragma once\\n#include \"c/c.h\""
  "b/tool.cpp|#include \"b/tool.h\"")
set(texts "Library layers (3 libraries")
run_case(configured_out_header pass)

# A cycle is refused before any include is read.
set(tree ${base} "c/c.cpp|#include \"c/c.h\"" "lib a a.cpp c")
set(texts "Library link cycle:")
run_case(link_cycle fail)

# A pending include passes while it still goes against the links.
set(tree ${base} "a/a.cpp|#include \"a/a.h\"\n#include \"c/c.h\"" "c/c.cpp|#include \"c/c.h\"")
set(check "PENDING_INCLUDES a/a.cpp>c/c.h")
set(texts "Library layers (3 libraries")
run_case(pending_held pass)

# An entry whose include is gone, or follows the links now, is named.
set(tree ${base} "c/c.cpp|#include \"c/c.h\"\n#include \"a/a.h\"")
set(check "PENDING_INCLUDES a/a.cpp>c/c.h c/c.cpp>a/a.h")
set(texts "Pending includes that are no longer pending:" "a/a.cpp>c/c.h: no such include"
  "c/c.cpp>a/a.h: the include follows the links now")
run_case(pending_stale fail)
set(check "")

# A library of the tests, linked by a product library: a source listed from
# the tests and an include of a test header both fail, each named.
set(tree ${base} "c/c.cpp|#include \"c/c.h\"" "tests/t.h|#pragma once" "tests/t.cpp|#include \"tests/t.h\""
  "tests/u.cpp|#pragma once" "a/a.cpp|#include \"a/a.h\"\n#include \"tests/t.h\""
  "lib tests t.cpp" "lib a a.cpp,../tests/u.cpp tests")
set(texts "Product code built on the tests:" "library a (declared in a) builds tests/u.cpp"
  "a/a.cpp (library a, declared in a) includes tests/t.h")
run_case(product_on_tests fail)

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
