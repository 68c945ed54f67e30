# cmake -DCHECK=<check_layers.cmake> -DWORK=<scratch folder> -P check_layers_test.cmake
#   Runs the layering check over made-up graphs and source trees and fails when a graph
#   is judged otherwise than expected.
cmake_minimum_required(VERSION 3.25)

set(failures "")

# run_case(<name> <graph text> <expected: pass or the texts the failure names>...)
#   Writes the graph and a source tree under WORK/<name> (each "<folder>:<header>" of
#   CASE_INCLUDES becomes an include in src/<folder>/a.cpp), runs the check, and compares.
function(run_case name graph)
  set(root ${WORK}/${name})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/src)
  file(WRITE ${root}/graph.cmake "${graph}")
  foreach(entry ${CASE_INCLUDES})
    string(REPLACE ":" ";" parts "${entry}")
    list(GET parts 0 folder)
    list(GET parts 1 header)
    file(APPEND ${root}/src/${folder}/a.cpp "#include \"${header}\"\n")
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -DGRAPH=${root}/graph.cmake -DSOURCE_DIR=${root}
                          -P ${CHECK}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(text "${out}${err}")
  if(ARGN STREQUAL "pass")
    if(NOT code EQUAL 0)
      list(APPEND failures "${name}: refused a sound graph:\n${text}")
    endif()
  else()
    if(code EQUAL 0)
      list(APPEND failures "${name}: passed a broken graph")
    endif()
    foreach(expected ${ARGN})
      string(FIND "${text}" "${expected}" at)
      if(at EQUAL -1)
        list(APPEND failures "${name}: the report does not name \"${expected}\":\n${text}")
      endif()
    endforeach()
  endif()
  set(failures ${failures} PARENT_SCOPE)
endfunction()

# Each folder of a graph builds one library named after it.
function(graph_text out)
  set(text "")
  set(modules "")
  foreach(edge ${ARGN})
    string(REPLACE ">" ";" parts "${edge}")
    list(GET parts 0 from)
    list(APPEND modules ${from})
    list(LENGTH parts n)
    if(n GREATER 1)
      list(GET parts 1 to)
      list(APPEND modules ${to})
      list(APPEND links_${from} ${to})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES modules)
  string(APPEND text "set(VEXA_MODULES \"${modules}\")\n")
  foreach(module ${modules})
    string(APPEND text "set(VEXA_LIBRARIES_${module} \"vexa_${module}\")\n")
    string(APPEND text "set(VEXA_LINKS_${module} \"${links_${module}}\")\n")
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The order read top-down: the composition root above the commands, the commands above
# the services, services beside each other, the hosts at the top.
graph_text(sound "lib>commands" "commands>pack_service" "pack_service>game_launcher"
           "game_launcher>server_ping" "server_ping>http" "http>fsutil" "fsutil>platform"
           "platform>error" "shell>lib" "page_assets>lib")
set(CASE_INCLUDES "lib:commands/dispatcher.h" "game_launcher:server_ping/ping.h"
                  "shell:platform/process.h")
run_case(sound "${sound}" pass)

# The commands linking the composition root, and a service linking the pack operations.
graph_text(upward "commands>lib" "java_manager>pack_service" "storage>service_state")
set(CASE_INCLUDES "")
run_case(upward "${upward}" "src/commands links lib" "src/java_manager links pack_service"
         "src/storage links service_state")

# A folder including a folder it does not link, and a cycle.
graph_text(unlinked "commands>storage" "storage>http" "http>storage" "log")
set(CASE_INCLUDES "commands:log/logger.h")
run_case(unlinked "${unlinked}" "src/commands/a.cpp includes log/" "src/http links itself through a cycle")

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message("every graph judged as expected")
