# Settings shared by every module of the program.

if(HALDEN_CONFIG STREQUAL "Debug")
  set(HALDEN_CONFIG_DEFINE HALDEN_DEBUG)
  set(HALDEN_OPT_FLAGS -O0 -g)
elseif(HALDEN_CONFIG STREQUAL "Release")
  set(HALDEN_CONFIG_DEFINE HALDEN_RELEASE)
  set(HALDEN_OPT_FLAGS -O2 -g)
elseif(HALDEN_CONFIG STREQUAL "Final")
  set(HALDEN_CONFIG_DEFINE HALDEN_FINAL)
  set(HALDEN_OPT_FLAGS -O2)
else()
  message(FATAL_ERROR "HALDEN_CONFIG must be Debug, Release or Final, not '${HALDEN_CONFIG}'")
endif()

# Fuzzing wants speed and line numbers whatever the configuration's checks.
if(HALDEN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "HALDEN_FUZZ needs clang++ (libFuzzer): use the fuzz preset")
  endif()
  set(HALDEN_OPT_FLAGS -O1 -g)
endif()

# One interface target carries the configuration into every module.
add_library(halden_options INTERFACE)
target_compile_definitions(halden_options INTERFACE ${HALDEN_CONFIG_DEFINE})
target_compile_options(halden_options INTERFACE
  -Wall -Wextra ${HALDEN_OPT_FLAGS}
  -msse2 -mfpmath=sse -ffp-contract=off -fno-fast-math)
# Every test program links its libraries whole, so a sanitized build tree runs
# to tens of gigabytes, most of it debug information and the relocations of
# the sanitizers' per-check data. Compressed debug sections and packed
# relative relocations shrink each program by about two fifths; debuggers and
# the sanitizers' symbolizer read both.
target_compile_options(halden_options INTERFACE -gz)
target_link_options(halden_options INTERFACE -gz -Wl,-z,pack-relative-relocs)
target_include_directories(halden_options INTERFACE ${PROJECT_SOURCE_DIR})
# Reports and assertion texts name sources from the repository root, not from
# wherever this checkout happens to be.
target_compile_options(halden_options INTERFACE "-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=")
if(HALDEN_SANITIZE)
  target_compile_options(halden_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(halden_options INTERFACE -fsanitize=address,undefined)
endif()
# Every library carries the fuzzer's coverage hooks; only the targets link its main.
if(HALDEN_FUZZ)
  target_compile_options(halden_options INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  target_link_options(halden_options INTERFACE -fsanitize=address,undefined)
endif()

# halden_module(name SOURCES ... LINKS ...): one static library per module directory.
function(halden_module name)
  cmake_parse_arguments(M "" "" "SOURCES;LINKS" ${ARGN})
  add_library(${name} STATIC ${M_SOURCES})
  target_link_libraries(${name} PUBLIC halden_options ${M_LINKS})
endfunction()

# halden_object_module(name SOURCES ... LINKS ...): for code that must be linked whole
# (replacement allocation operators, static registrations).
function(halden_object_module name)
  cmake_parse_arguments(M "" "" "SOURCES;LINKS" ${ARGN})
  add_library(${name} OBJECT ${M_SOURCES})
  target_link_libraries(${name} PUBLIC halden_options ${M_LINKS})
endfunction()
