# Checks that the source tree keeps its layers (cmake -DSOURCE_DIR=... -DLISTS=... -P):
#   - a file includes only headers of its own layer and of the layers under it, those that its
#     layer links directly or through another;
#   - below the host (platform, terminal, services, installer) a <...> include is a standard C++ header,
#     and none of those that reach the machine round the interfaces (signals, clocks, files,
#     streams): the POSIX headers are the host's alone;
#   - every file in a layer's folder is in that layer's source list, and every listed file exists.
# LISTS is the file, written at configure time from CMakeLists.txt, that sets SLOTPUT_LAYERS (lowest
# first) and for each layer SLOTPUT_<LAYER>_SOURCES and SLOTPUT_<LAYER>_LINKS, the layers it links.
# src/main.cpp, which wires the layers together, may include anything.
cmake_minimum_required(VERSION 3.25)

include(${LISTS})
set(layers ${SLOTPUT_LAYERS})
# What each layer may include: itself and every layer it reaches through the links (a layer
# links only layers listed before it, so theirs are known already).
foreach(layer IN LISTS layers)
  string(TOUPPER ${layer} name)
  set(allowed_${layer} ${layer})
  foreach(lower IN LISTS SLOTPUT_${name}_LINKS)
    if(NOT DEFINED allowed_${lower})
      message(FATAL_ERROR "The ${layer} layer links ${lower}, which is not a layer below it")
    endif()
    list(APPEND allowed_${layer} ${allowed_${lower}})
  endforeach()
  list(REMOVE_DUPLICATES allowed_${layer})
endforeach()

set(standard_headers
  algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat charconv
  chrono cinttypes climits clocale cmath codecvt compare complex concepts condition_variable
  coroutine csetjmp cstdarg cstddef cstdint cstdio cstdlib cstring cuchar cwchar cwctype deque
  exception execution format forward_list functional future initializer_list iomanip ios iosfwd
  istream iterator latch limits list locale map memory memory_resource mutex new numbers numeric
  optional ostream queue random ranges ratio regex scoped_allocator semaphore set shared_mutex
  source_location span sstream stack stdexcept stop_token streambuf string string_view
  syncstream system_error thread tuple type_traits typeindex typeinfo unordered_map
  unordered_set utility valarray variant vector version)
# Standard, but they reach signals, clocks, files and streams past the platform interfaces.
set(host_only_standard_headers csignal ctime filesystem fstream iostream)

set(src ${SOURCE_DIR}/src)
set(faults "")

foreach(layer IN LISTS layers)
  string(TOUPPER ${layer} name)
  set(listed "")
  foreach(path IN LISTS SLOTPUT_${name}_SOURCES)
    list(APPEND listed ${SOURCE_DIR}/${path})
    if(NOT EXISTS ${SOURCE_DIR}/${path})
      list(APPEND faults "${path}: listed in the ${layer} layer but not there")
    endif()
  endforeach()
  file(GLOB present LIST_DIRECTORIES false ${src}/${layer}/*)
  foreach(file IN LISTS present)
    if(NOT file IN_LIST listed)
      file(RELATIVE_PATH relative ${SOURCE_DIR} ${file})
      list(APPEND faults "${relative}: in the ${layer} folder but not in its source list")
    endif()
  endforeach()

  foreach(file IN LISTS present)
    if(NOT file MATCHES "\\.(h|cpp)$")
      continue()
    endif()
    file(RELATIVE_PATH relative ${SOURCE_DIR} ${file})
    get_filename_component(directory ${file} DIRECTORY)
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
        list(APPEND faults "${relative}: an include that is not read: ${line}")
        continue()
      endif()
      set(kind "${CMAKE_MATCH_1}")
      set(header "${CMAKE_MATCH_2}")
      if(kind STREQUAL "<")
        if(layer STREQUAL "host")
          continue()
        endif()
        if(NOT header IN_LIST standard_headers OR header IN_LIST host_only_standard_headers)
          list(APPEND faults "${relative}: includes <${header}>, which only the host may include")
        endif()
        continue()
      endif()
      # A quoted include is looked for beside the file first, then from src/.
      if(EXISTS ${directory}/${header})
        get_filename_component(found ${directory}/${header} ABSOLUTE)
      else()
        get_filename_component(found ${src}/${header} ABSOLUTE)
      endif()
      if(NOT EXISTS ${found})
        list(APPEND faults "${relative}: includes \"${header}\", which is in no layer")
        continue()
      endif()
      file(RELATIVE_PATH inside ${src} ${found})
      string(REGEX REPLACE "/.*" "" target_layer "${inside}")
      if(NOT target_layer IN_LIST allowed_${layer})
        list(APPEND faults
          "${relative}: includes \"${header}\", of the ${target_layer} layer, which ${layer} may not")
      endif()
    endforeach()
  endforeach()
endforeach()

# No folder under src/ but the layers.
file(GLOB entries LIST_DIRECTORIES true RELATIVE ${src} ${src}/*)
foreach(entry IN LISTS entries)
  if(NOT entry IN_LIST layers AND NOT entry STREQUAL "main.cpp")
    list(APPEND faults "src/${entry}: not one of the layers")
  endif()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "The layers are not kept:\n  ${text}")
endif()
message(STATUS "The layers are kept")
