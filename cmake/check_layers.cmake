# cmake -DGRAPH=<module_graph.cmake> -DSOURCE_DIR=<repository> -P check_layers.cmake
#   The layering rules of src/: each folder builds at most one library, the folders'
#   link graph has no cycle, no folder links a folder above it in the layer order, and a
#   folder includes headers only of folders it links, directly or through others. Prints
#   every folder by layer with what it links, and fails naming each breach.
cmake_minimum_required(VERSION 3.25)
include(${GRAPH})

set(problems "")

foreach(module ${VEXA_MODULES})
  list(LENGTH VEXA_LIBRARIES_${module} count)
  if(count GREATER 1)
    list(APPEND problems "src/${module} builds ${count} libraries (${VEXA_LIBRARIES_${module}}), not one")
  endif()
  set(reach_${module} ${VEXA_LINKS_${module}})
endforeach()

# Everything each folder reaches through its links, grown until nothing changes.
set(changed TRUE)
while(changed)
  set(changed FALSE)
  foreach(module ${VEXA_MODULES})
    set(reach ${reach_${module}})
    foreach(dep ${reach_${module}})
      list(APPEND reach ${reach_${dep}})
    endforeach()
    list(REMOVE_DUPLICATES reach)
    list(LENGTH reach after)
    list(LENGTH reach_${module} before)
    if(NOT after EQUAL before)
      set(reach_${module} ${reach})
      set(changed TRUE)
    endif()
  endforeach()
endwhile()

foreach(module ${VEXA_MODULES})
  if(module IN_LIST reach_${module})
    list(APPEND problems "src/${module} links itself through a cycle")
  endif()
endforeach()

# The documented order, lowest first; folders named nowhere are the services. A folder
# links only folders of its own rank or below (inside a rank the cycle check above
# keeps the order), so with the include check below no folder reaches above itself.
set(VEXA_RANKS
  "error paths json"
  "platform hash fsutil log"
  "http archive mc_version storage"
  "service_state"
  "_services"
  "pack_service"
  "commands"
  "lib"
  "page_assets shell testhost")
set(rank 0)
foreach(group ${VEXA_RANKS})
  string(REPLACE " " ";" members "${group}")
  foreach(member ${members})
    set(rank_${member} ${rank})
  endforeach()
  math(EXPR rank "${rank} + 1")
endforeach()
foreach(module ${VEXA_MODULES})
  if(NOT DEFINED rank_${module})
    set(rank_${module} ${rank__services})
  endif()
endforeach()
foreach(module ${VEXA_MODULES})
  foreach(dep ${VEXA_LINKS_${module}})
    if(rank_${dep} GREATER rank_${module})
      list(APPEND problems "src/${module} links ${dep}, a folder above it in the layer order")
    endif()
  endforeach()
endforeach()

foreach(module ${VEXA_MODULES})
  file(GLOB_RECURSE files ${SOURCE_DIR}/src/${module}/*.h ${SOURCE_DIR}/src/${module}/*.cpp)
  foreach(file ${files})
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[A-Za-z0-9_]+/")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([A-Za-z0-9_]+)/.*" "\\1" folder "${line}")
      if(folder STREQUAL module OR NOT folder IN_LIST VEXA_MODULES)
        continue()
      endif()
      if(NOT folder IN_LIST reach_${module})
        file(RELATIVE_PATH where ${SOURCE_DIR} ${file})
        list(APPEND problems "${where} includes ${folder}/, a folder src/${module} does not link")
      endif()
    endforeach()
  endforeach()
endforeach()

# The layers, lowest first: a folder sits one above the highest folder it links.
if(NOT problems)
  set(placed "")
  set(layer 0)
  list(LENGTH VEXA_MODULES total)
  list(LENGTH placed done)
  while(done LESS total)
    set(this_layer "")
    foreach(module ${VEXA_MODULES})
      if(module IN_LIST placed)
        continue()
      endif()
      set(ready TRUE)
      foreach(dep ${VEXA_LINKS_${module}})
        if(NOT dep IN_LIST placed)
          set(ready FALSE)
        endif()
      endforeach()
      if(ready)
        list(APPEND this_layer ${module})
      endif()
    endforeach()
    foreach(module ${this_layer})
      string(REPLACE ";" " " links "${VEXA_LINKS_${module}}")
      string(REPLACE ";" " " libraries "${VEXA_LIBRARIES_${module}}")
      if(libraries STREQUAL "")
        set(libraries "no library")
      endif()
      message("layer ${layer}: ${module} (${libraries}) links: ${links}")
    endforeach()
    list(APPEND placed ${this_layer})
    list(LENGTH placed done)
    math(EXPR layer "${layer} + 1")
  endwhile()
endif()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "Layering of src/ broken:\n  ${text}")
endif()
