# Checks that every test source is listed (cmake -DTESTS_DIR=... -DLISTS=... -P): each .cpp and .h
# file in tests/unit, tests/e2e and tests/support is in its folder's list in tests/CMakeLists.txt
# (tests/support/CMakeLists.txt for the stand-ins), and every listed file exists. A file left out
# of its list is never compiled, and its tests never run.
# LISTS is the file, written at configure time, that sets SLOTPUT_TESTS_<FOLDER>.
cmake_minimum_required(VERSION 3.25)

include(${LISTS})
set(faults "")
foreach(folder unit e2e support)
  string(TOUPPER ${folder} name)
  foreach(path IN LISTS SLOTPUT_TESTS_${name})
    if(NOT EXISTS ${TESTS_DIR}/${path})
      list(APPEND faults "tests/${path}: listed but not there")
    endif()
  endforeach()
  file(GLOB present LIST_DIRECTORIES false RELATIVE ${TESTS_DIR}
    ${TESTS_DIR}/${folder}/*.cpp ${TESTS_DIR}/${folder}/*.h)
  foreach(path IN LISTS present)
    if(NOT path IN_LIST SLOTPUT_TESTS_${name})
      list(APPEND faults "tests/${path}: in tests/${folder} but not in its list")
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Test sources not listed in CMake:\n  ${text}")
endif()
message(STATUS "Every test source is listed")
