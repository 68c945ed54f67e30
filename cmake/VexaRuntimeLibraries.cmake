# vexa_check_runtime_libraries(<header>)
#   Fails the configure step when a library that the launcher opens while it runs is not
#   installed, naming its file and the Debian package that installs it. The list is read
#   from the C++ header that the code takes the names from, so it is written once: every
#   entry there reads `inline constexpr RuntimeLibrary kName{"file", "package"};`.
function(vexa_check_runtime_libraries header)
  file(READ ${header} text)
  string(REGEX MATCHALL "RuntimeLibrary k[A-Za-z]+{\"[^\"]+\", \"[^\"]+\"}" entries "${text}")
  if(NOT entries)
    message(FATAL_ERROR "No run-time library found in ${header}: each entry must read "
                        "'inline constexpr RuntimeLibrary kName{\"file\", \"package\"};'")
  endif()
  foreach(entry IN LISTS entries)
    string(REGEX MATCH "{\"([^\"]+)\", \"([^\"]+)\"}" _ "${entry}")
    set(file ${CMAKE_MATCH_1})
    set(package ${CMAKE_MATCH_2})
    unset(found)
    find_library(found NAMES ${file} NO_CACHE)
    if(NOT found)
      message(FATAL_ERROR "${file} is not installed: VexaLauncher opens it while it runs. Install the Debian "
                          "package ${package} (scripts/setup-deps.sh installs what is missing).")
    endif()
    message(STATUS "Run-time library ${file}: ${found}")
  endforeach()
endfunction()
