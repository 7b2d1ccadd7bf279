# The library link graph, read once every module has declared its links.
#
# halden_check_link_graph() takes every library target of the tree (static,
# object, shared and interface, whether made by halden_module,
# halden_object_module or add_library) with its links as they stand at the end
# of the configure, later target_link_libraries calls included. A link cycle
# fails the configure and names the libraries around it. Otherwise it writes
# the layer order to layers.txt in the build directory and prints it.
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

function(halden_check_link_graph)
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
endfunction()
