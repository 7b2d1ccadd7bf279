# The library link graph, read once every module has declared its links.
#
# halden_check_link_graph() takes every library target of the tree (static,
# object, shared and interface, whether made by halden_module,
# halden_object_module or add_library) with its links as they stand at the end
# of the configure, later target_link_libraries calls included. A link cycle
# fails the configure and names the libraries around it. Otherwise it writes
# the layer order to layers.txt in the build directory, prints it, and then
# fails the configure on any include that does not follow the links, and on
# product code built on the tests (see _halden_check_includes).
#
#   halden_check_link_graph([PENDING_INCLUDES <file>><header>...])
#
# PENDING_INCLUDES names includes still to be turned around, each as the
# including file and the header, both from the repository root: a known use
# against the layers that needs code moved, a declaration or an interface,
# not a link. The check lets each through, and fails the configure on an
# entry that no longer names an include against the links (the include is
# gone, or it follows the links now), so the list cannot outlive its uses.
#
# A library's layer is 1 + the highest layer among the libraries it links, 0
# when it links none of ours. A top-level folder holds libraries at several
# depths, and folders interleave (framework/core sits below physics, which
# sits below framework/toolkits), so each folder is shown with the range of
# its libraries' layers, folders ordered by highest layer, then by lowest:
# a folder stands below another when everything in it is done sooner.
# Links to imported or system libraries are not part of the graph, nor are the
# targets of the top directory (halden_options carries the build settings into
# every module; it is no module).


function(_halden_collect_libraries dir)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  if(NOT dir STREQUAL CMAKE_SOURCE_DIR)
    foreach(target IN LISTS targets)
      get_property(type TARGET ${target} PROPERTY TYPE)
      if(type MATCHES "^(STATIC|SHARED|MODULE|OBJECT|INTERFACE)_LIBRARY$")
        set_property(GLOBAL APPEND PROPERTY _HALDEN_LIBRARIES ${target})
      endif()
    endforeach()
  endif()
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    _halden_collect_libraries("${subdir}")
  endforeach()
endfunction()

# The libraries of ours that `target` links, in declaration order. Generator
# expressions ($<LINK_ONLY:x>, configuration conditions) are read through:
# any name inside them that is one of our libraries counts.
function(_halden_links_of target out)
  get_property(direct TARGET ${target} PROPERTY LINK_LIBRARIES)
  get_property(interface TARGET ${target} PROPERTY INTERFACE_LINK_LIBRARIES)
  set(links "")
  foreach(item IN LISTS direct interface)
    string(REGEX REPLACE "[$<>:,]" ";" words "${item}")
    foreach(word IN LISTS words)
      if(word AND NOT word STREQUAL target AND DEFINED _HL_IS_${word})
        list(APPEND links ${word})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES links)
  set(${out} "${links}" PARENT_SCOPE)
endfunction()

# Depth-first: a library met again while still on the path closes a cycle.
function(_halden_layer_of lib)
  get_property(state GLOBAL PROPERTY _HL_STATE_${lib})
  if(state STREQUAL "done")
    return()
  endif()
  if(state STREQUAL "open")
    get_property(path GLOBAL PROPERTY _HL_PATH)
    list(FIND path ${lib} start)
    list(SUBLIST path ${start} -1 cycle)
    list(APPEND cycle ${lib})
    list(JOIN cycle " -> " text)
    message(FATAL_ERROR "Library link cycle: ${text}\n"
      "Each dependency must point one way: move the file to the library it belongs with, "
      "or let the lower library be called through a registration.")
  endif()
  set_property(GLOBAL PROPERTY _HL_STATE_${lib} open)
  set_property(GLOBAL APPEND PROPERTY _HL_PATH ${lib})
  set(layer 0)
  foreach(link IN LISTS _HL_LINKS_${lib})
    _halden_layer_of(${link})
    get_property(below GLOBAL PROPERTY _HL_LAYER_${link})
    math(EXPR above "${below} + 1")
    if(above GREATER layer)
      set(layer ${above})
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY _HL_LAYER_${lib} ${layer})
  set_property(GLOBAL PROPERTY _HL_STATE_${lib} done)
  get_property(path GLOBAL PROPERTY _HL_PATH)
  list(POP_BACK path)
  set_property(GLOBAL PROPERTY _HL_PATH "${path}")
endfunction()

# Includes must follow the links. A library's source, or a header it owns,
# may include a header of its own library or of a library it links, directly
# or through its links; anything else is a dependency the link graph does not
# show (a header-only use slips past the linker), and fails the configure.
#
# A header belongs to the library that lists its source of the same name,
# else to the libraries with sources beside it and those declared in its own
# folder (a library whose sources the configuration leaves out still owns its
# header forms); where several may own it, reaching one is enough. A header
# in a folder without any library is nobody's and is not checked.
# Quoted includes resolve as the compiler does (beside the including file,
# then from the repository root); headers outside the source tree, system and
# third-party headers and generated ones in the build tree are not checked.
# Each file is read once, with one regular expression.
#
# Product code is not built on the tests: a library declared outside tests/
# and bench/ may neither list a source under tests/ nor, from its sources or
# headers, include a header there, whatever it links. What a tool and the
# tests both need lives in tools/ and the tests link it.
function(_halden_check_includes libraries pending)
  # Each library's reach: its links and their reach, built lowest layer first.
  set(top 0)
  foreach(lib IN LISTS libraries)
    get_property(layer GLOBAL PROPERTY _HL_LAYER_${lib})
    list(APPEND by_layer_${layer} ${lib})
    if(layer GREATER top)
      set(top ${layer})
    endif()
  endforeach()
  foreach(layer RANGE ${top})
    foreach(lib IN LISTS by_layer_${layer})
      set(reach ${_HL_LINKS_${lib}})
      foreach(link IN LISTS _HL_LINKS_${lib})
        list(APPEND reach ${reach_${link}})
      endforeach()
      list(REMOVE_DUPLICATES reach)
      set(reach_${lib} ${reach})
      foreach(link IN LISTS reach)
        set(_HR_${lib}.${link} TRUE)
      endforeach()
    endforeach()
  endforeach()

  # Sources of each library, and the libraries by source stem, by source
  # folder and by declaring folder.
  set(root "${CMAKE_SOURCE_DIR}/")
  set(files "")
  set(from_tests "")
  foreach(lib IN LISTS libraries)
    get_property(dir TARGET ${lib} PROPERTY SOURCE_DIR)
    file(RELATIVE_PATH decl "${CMAKE_SOURCE_DIR}" "${dir}")
    list(APPEND declared_${decl} ${lib})
    if(NOT decl MATCHES "^(tests|bench)(/|$)")
      set(product_${lib} "${decl}")
    endif()
    get_property(sources TARGET ${lib} PROPERTY SOURCES)
    foreach(source IN LISTS sources)
      if(source MATCHES "\\$<")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${dir}" NORMALIZE OUTPUT_VARIABLE path)
      string(FIND "${path}" "${root}" at)
      string(FIND "${path}" "${CMAKE_BINARY_DIR}/" in_build)
      if(NOT at EQUAL 0 OR in_build EQUAL 0)
        continue()
      endif()
      string(LENGTH "${root}" n)
      string(SUBSTRING "${path}" ${n} -1 rel)
      if(DEFINED product_${lib} AND rel MATCHES "^tests/")
        list(APPEND from_tests "  library ${lib} (declared in ${product_${lib}}) builds ${rel}")
      endif()
      if(NOT DEFINED owners_${rel})
        list(APPEND files ${rel})
      endif()
      list(APPEND owners_${rel} ${lib})
      set(each_${rel} TRUE)
      string(REGEX REPLACE "\\.[^./]*$" "" stem "${rel}")
      list(APPEND stem_${stem} ${lib})
      get_filename_component(folder "${rel}" DIRECTORY)
      list(APPEND beside_${folder} ${lib})
    endforeach()
  endforeach()

  # Rounds: the sources first, then the headers the last round reached.
  set(problems "")
  set(held "")
  set(mended "")
  while(files)
    set(round ${files})
    set(files "")
    foreach(file IN LISTS round)
      file(STRINGS "${root}${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
      get_filename_component(here "${file}" DIRECTORY)
      foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" name "${line}")
        # Beside the including file first, then from the root.
        set(header "")
        foreach(candidate "${here}/${name}" "${name}")
          cmake_path(NORMAL_PATH candidate)
          string(REGEX REPLACE "^/" "" candidate "${candidate}")
          if(NOT DEFINED exists_${candidate})
            if(candidate MATCHES "^\\.\\./" OR NOT EXISTS "${root}${candidate}"
               OR IS_DIRECTORY "${root}${candidate}")
              set(exists_${candidate} FALSE)
            else()
              set(exists_${candidate} TRUE)
            endif()
          endif()
          if(exists_${candidate})
            set(header "${candidate}")
            break()
          endif()
        endforeach()
        if(NOT header)
          continue()
        endif()
        if(header MATCHES "^tests/")
          foreach(lib IN LISTS owners_${file})
            if(DEFINED product_${lib})
              list(APPEND from_tests "  ${file} (library ${lib}, declared in ${product_${lib}}) includes ${header}")
            endif()
          endforeach()
        endif()

        if(NOT DEFINED owners_${header})
          string(REGEX REPLACE "\\.[^./]*$" "" stem "${header}")
          get_filename_component(folder "${header}" DIRECTORY)
          set(owners "")
          if(DEFINED stem_${stem})
            set(owners ${stem_${stem}})
          elseif(EXISTS "${root}${stem}.cpp")
            # Its source is left out of this configuration, and so is the
            # library it belongs with: only a guarded include reaches it.
          else()
            # Libraries with sources beside it, and those declared in its own
            # folder (their header forms).
            set(owners ${beside_${folder}} ${declared_${folder}})
          endif()
          list(REMOVE_DUPLICATES owners)
          set(owners_${header} ${owners})
          if(owners)
            list(APPEND files ${header})
          endif()
        endif()
        if(NOT owners_${header})
          continue()
        endif()

        # A source answers for every library that lists it; a header for
        # whichever of its owners includes it.
        set(failing "")
        foreach(lib IN LISTS owners_${file})
          set(reached FALSE)
          foreach(owner IN LISTS owners_${header})
            if(owner STREQUAL lib OR _HR_${lib}.${owner})
              set(reached TRUE)
              break()
            endif()
          endforeach()
          if(NOT reached)
            list(APPEND failing ${lib})
          elseif(NOT each_${file})
            set(failing "")
            break()
          endif()
        endforeach()
        # A pending include stays quiet while it still goes against the
        # links; one that follows them is named below.
        if("${file}>${header}" IN_LIST pending)
          if(failing)
            list(APPEND held "${file}>${header}")
          else()
            list(APPEND mended "${file}>${header}")
          endif()
          continue()
        endif()
        if(failing AND NOT each_${file})
          list(JOIN failing " or " failing)
        endif()
        list(GET owners_${header} 0 owner)
        get_property(to GLOBAL PROPERTY _HL_LAYER_${owner})
        list(JOIN owners_${header} " or " owned)
        foreach(lib IN LISTS failing)
          string(REGEX REPLACE " .*" "" first "${lib}")
          get_property(from GLOBAL PROPERTY _HL_LAYER_${first})
          if(to GREATER from)
            set(why "${lib} does not link it and sits below it")
          else()
            set(why "${lib} does not link it, directly or through its links")
          endif()
          list(APPEND problems
            "  ${file} (library ${lib}, layer ${from}) includes ${header} of library ${owned} (layer ${to}), but ${why}")
        endforeach()
      endforeach()
    endforeach()
  endwhile()

  set(stale "")
  foreach(entry IN LISTS pending)
    if(entry IN_LIST mended)
      list(APPEND stale "  ${entry}: the include follows the links now")
    elseif(NOT entry IN_LIST held)
      list(APPEND stale "  ${entry}: no such include")
    endif()
  endforeach()

  set(text "")
  if(problems)
    list(REMOVE_DUPLICATES problems)
    list(JOIN problems "\n" lines)
    string(APPEND text "Includes that do not follow the links:\n${lines}\n"
      "An include may reach only the library's own headers and those of the libraries it links: "
      "move the code to the library it belongs with, declare what the lower library needs in it, "
      "or let the lower library own an interface that the higher one fills.\n")
  endif()
  if(from_tests)
    list(REMOVE_DUPLICATES from_tests)
    list(JOIN from_tests "\n" lines)
    string(APPEND text "Product code built on the tests:\n${lines}\n"
      "Move what a tool and the tests share into tools/, and let the tests link it.\n")
  endif()
  if(stale)
    list(JOIN stale "\n" lines)
    string(APPEND text "Pending includes that are no longer pending:\n${lines}\n"
      "Take each from PENDING_INCLUDES: the check holds its include like any other.\n")
  endif()
  if(text)
    message(FATAL_ERROR "${text}")
  endif()
endfunction()

function(halden_check_link_graph)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "PENDING_INCLUDES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "halden_check_link_graph: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  set_property(GLOBAL PROPERTY _HALDEN_LIBRARIES "")
  _halden_collect_libraries("${CMAKE_SOURCE_DIR}")
  get_property(libraries GLOBAL PROPERTY _HALDEN_LIBRARIES)
  foreach(lib IN LISTS libraries)
    set(_HL_IS_${lib} TRUE)
  endforeach()
  foreach(lib IN LISTS libraries)
    _halden_links_of(${lib} _HL_LINKS_${lib})
  endforeach()

  set(folders "")
  foreach(lib IN LISTS libraries)
    _halden_layer_of(${lib})
    get_property(layer GLOBAL PROPERTY _HL_LAYER_${lib})
    get_property(dir TARGET ${lib} PROPERTY SOURCE_DIR)
    file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${dir}")
    string(REGEX REPLACE "/.*" "" folder "${rel}")
    if(NOT DEFINED low_${folder})
      list(APPEND folders ${folder})
      set(low_${folder} ${layer})
      set(high_${folder} ${layer})
    elseif(layer LESS low_${folder})
      set(low_${folder} ${layer})
    elseif(layer GREATER high_${folder})
      set(high_${folder} ${layer})
    endif()
  endforeach()

  # Sort keys: the highest layer, then the lowest, zero-padded, then the name.
  set(keys "")
  foreach(folder IN LISTS folders)
    string(LENGTH "000${low_${folder}}" n)
    math(EXPR from "${n} - 3")
    string(SUBSTRING "000${low_${folder}}" ${from} 3 low)
    string(LENGTH "000${high_${folder}}" n)
    math(EXPR from "${n} - 3")
    string(SUBSTRING "000${high_${folder}}" ${from} 3 high)
    list(APPEND keys "${high}.${low}.${folder}")
  endforeach()
  list(SORT keys)

  list(LENGTH libraries count)
  set(text "")
  foreach(key IN LISTS keys)
    string(REGEX REPLACE "^[0-9]+\\.[0-9]+\\." "" folder "${key}")
    if(low_${folder} EQUAL high_${folder})
      set(range "${low_${folder}}")
    else()
      set(range "${low_${folder}}-${high_${folder}}")
    endif()
    string(APPEND text "${folder} ${range}\n")
  endforeach()
  file(WRITE "${CMAKE_BINARY_DIR}/layers.txt" "${text}")
  string(REPLACE "\n" "\n--   " shown "${text}")
  string(REGEX REPLACE "\n--   $" "" shown "${shown}")
  message(STATUS "Library layers (${count} libraries, folder and layer range, lowest first):\n--   ${shown}")

  _halden_check_includes("${libraries}" "${arg_PENDING_INCLUDES}")
endfunction()
