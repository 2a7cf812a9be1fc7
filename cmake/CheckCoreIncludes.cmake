# Run as `cmake -DSOURCES=a;b;c -DSTAMP=file -P CheckCoreIncludes.cmake`.
# The logic layer must build on any platform and without a display: it may include only the C++
# standard library and the project's own headers (in quotes). Anything else fails the build.
set(allowed
  algorithm any array atomic bit bitset cassert cctype cerrno cinttypes climits cmath compare
  concepts condition_variable cstddef cstdint cstdio cstdlib cstring ctime cwchar deque exception
  functional initializer_list iomanip ios iosfwd iostream istream iterator limits list locale map
  memory mutex new numeric optional ostream queue random ranges ratio regex set shared_mutex span
  sstream stack stdexcept stop_token string string_view system_error thread tuple type_traits
  typeinfo unordered_map unordered_set utility variant vector chrono charconv format numbers
  semaphore latch barrier future)
set(bad "")
foreach(src IN LISTS SOURCES)
  file(STRINGS ${src} lines REGEX "^[ \t]*#[ \t]*include[ \t]*<")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*<([^>]+)>.*" "\\1" header "${line}")
    list(FIND allowed "${header}" found)
    if(found EQUAL -1)
      list(APPEND bad "${src}: <${header}>")
    endif()
  endforeach()
endforeach()
if(bad)
  list(JOIN bad "\n  " text)
  message(FATAL_ERROR "The logic layer (lanshu_core) may include only standard C++ headers:\n  ${text}\n"
                      "Put operating-system or toolkit code behind an interface in src/platform or a ui/ folder.")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
