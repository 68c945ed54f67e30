# Configures the small project over three lists: the launcher's own (passes and names
# each file), one with a file no machine has (fails naming it and its package), and one
# with no entry in the expected form (fails rather than checking nothing).
# Usage: cmake -DMODULE_DIR=… -DHEADER=… -DPROJECT_DIR=… -DWORK=… -P check_test.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(failed FALSE)

function(configure header want_ok)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${PROJECT_DIR} -B ${WORK}/build -DMODULE_DIR=${MODULE_DIR}
                          -DHEADER=${header}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # CMake wraps its messages' lines: every run of blanks and line ends reads as one blank.
  string(REGEX REPLACE "[ \n]+" " " output "${out}${err}")
  set(output "${output}" PARENT_SCOPE)
  if((status EQUAL 0) AND NOT want_ok)
    set(verdict "configured, but should have failed" PARENT_SCOPE)
  elseif(NOT (status EQUAL 0) AND want_ok)
    set(verdict "failed, but should have configured" PARENT_SCOPE)
  else()
    set(verdict "" PARENT_SCOPE)
  endif()
endfunction()

function(expect what needles)
  if(verdict)
    message(SEND_ERROR "FAIL ${what}: ${verdict}:\n${output}")
    return()
  endif()
  foreach(needle IN LISTS needles)
    string(FIND "${output}" "${needle}" at)
    if(at EQUAL -1)
      message(SEND_ERROR "FAIL ${what}: no '${needle}' in:\n${output}")
      return()
    endif()
  endforeach()
  message(STATUS "ok   ${what}")
endfunction()

# The real list: each of its files is reported as found.
file(READ ${HEADER} text)
string(REGEX MATCHALL "RuntimeLibrary k[A-Za-z]+{\"[^\"]+\"" entries "${text}")
set(files)
foreach(entry IN LISTS entries)
  string(REGEX MATCH "\"([^\"]+)\"" _ "${entry}")
  list(APPEND files "Run-time library ${CMAKE_MATCH_1}: /")
endforeach()
list(LENGTH files count)
if(count LESS 2)
  message(SEND_ERROR "FAIL the launcher's list names ${count} files, not libcurl's and libarchive's")
endif()
configure(${HEADER} TRUE)
expect("the launcher's own list" "${files}")

# A file that is not installed, listed after one that is.
file(WRITE ${WORK}/missing.h "inline constexpr RuntimeLibrary kCurlLibrary{\"libcurl.so.4\", \"libcurl4\"};\n"
                             "inline constexpr RuntimeLibrary kGoneLibrary{\"libvexa-gone.so.7\", \"libvexa-gone7\"};\n")
configure(${WORK}/missing.h FALSE)
expect("a file that is not installed" "libvexa-gone.so.7 is not installed;Debian package libvexa-gone7")

# Entries written in another form are not silently skipped.
file(WRITE ${WORK}/unreadable.h "inline constexpr RuntimeLibrary kCurlLibrary = {\"libcurl.so.4\", \"libcurl4\"};\n")
configure(${WORK}/unreadable.h FALSE)
expect("a list in another form" "No run-time library found in ${WORK}/unreadable.h")
