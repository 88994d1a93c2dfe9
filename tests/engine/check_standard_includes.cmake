# Fails when a source file under DIRS includes anything but a C++ standard header (the <cname>
# forms; <name.h> is not accepted) or a header that lies in one of DIRS or of ALLOW (the layers
# below, whose own sources are not scanned), or an angle-bracket header that matches the regular
# expression SYSTEM (the platform and library headers a layer is allowed).
# A quoted header is looked up beside the file, in each of DIRS and, when ROOT is set, from the
# project root ("engine/x.h").
#   cmake -DDIRS=<dir>,<dir> [-DALLOW=<dir>,<dir>] [-DROOT=<dir>] [-DSYSTEM=<regex>]
#         -P check_standard_includes.cmake
if(NOT DIRS)
  message(FATAL_ERROR "DIRS not set")
endif()
string(REPLACE "," ";" DIRS "${DIRS}")
string(REPLACE "," ";" ALLOW "${ALLOW}")
set(accepted_dirs ${DIRS} ${ALLOW})

set(standard_headers
  algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat charconv
  chrono cinttypes climits clocale cmath codecvt compare complex concepts condition_variable
  coroutine csetjmp csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar
  cwctype deque exception execution expected filesystem format forward_list fstream functional
  future initializer_list iomanip ios iosfwd iostream istream iterator latch limits list locale
  map memory memory_resource mutex new numbers numeric optional ostream queue random ranges
  ratio regex scoped_allocator semaphore set shared_mutex source_location span sstream stack
  stdexcept stop_token streambuf string string_view syncstream system_error thread tuple
  type_traits typeindex typeinfo unordered_map unordered_set utility valarray variant vector
  version)

set(sources)
foreach(dir IN LISTS DIRS)
  file(GLOB_RECURSE found LIST_DIRECTORIES false "${dir}/*.h" "${dir}/*.hpp" "${dir}/*.cpp"
       "${dir}/*.cc")
  list(APPEND sources ${found})
endforeach()
if(NOT sources)
  message(FATAL_ERROR "no sources found under ${DIRS}")
endif()

# True when `header`, quoted in `file`, is a file inside one of DIRS or ALLOW.
function(is_own_header file header result)
  get_filename_component(file_dir "${file}" DIRECTORY)
  set(candidates "${file_dir}/${header}")
  foreach(dir IN LISTS DIRS)
    list(APPEND candidates "${dir}/${header}")
  endforeach()
  if(ROOT)
    list(APPEND candidates "${ROOT}/${header}")
  endif()
  foreach(candidate IN LISTS candidates)
    get_filename_component(resolved "${candidate}" REALPATH)
    if(EXISTS "${resolved}" AND NOT IS_DIRECTORY "${resolved}")
      foreach(dir IN LISTS accepted_dirs)
        get_filename_component(resolved_dir "${dir}" REALPATH)
        string(FIND "${resolved}" "${resolved_dir}/" position)
        if(position EQUAL 0)
          set(${result} TRUE PARENT_SCOPE)
          return()
        endif()
      endforeach()
    endif()
  endforeach()
  set(${result} FALSE PARENT_SCOPE)
endfunction()

set(failures 0)
foreach(file IN LISTS sources)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    if(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
      set(header "${CMAKE_MATCH_1}")
      list(FIND standard_headers "${header}" index)
      if(index EQUAL -1 AND SYSTEM AND header MATCHES "${SYSTEM}")
        set(index 0)
      endif()
    elseif(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
      set(header "${CMAKE_MATCH_1}")
      is_own_header("${file}" "${header}" own)
      if(own)
        set(index 0)
      else()
        set(index -1)
      endif()
    else()
      set(header "${line}")
      set(index -1)
    endif()
    if(index EQUAL -1)
      message(SEND_ERROR "${file}: include outside the C++ standard library: ${header}")
      math(EXPR failures "${failures} + 1")
    endif()
  endforeach()
endforeach()
list(LENGTH sources count)
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} foreign include(s) in ${count} files")
endif()
message(STATUS "${count} files include only the C++ standard library and their own headers")
