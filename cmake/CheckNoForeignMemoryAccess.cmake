# Run as `cmake -DROOT=<source dir> -P CheckNoForeignMemoryAccess.cmake`. No process of ours reads
# or writes another process's memory, and none lets another process attach to it: the proxy tool
# gets its commands on its socket. Fails naming every source file that uses such a call.
cmake_minimum_required(VERSION 3.25)

set(forbidden "process_vm_readv" "process_vm_writev" "PR_SET_PTRACER" "PTRACE_ATTACH" "PTRACE_SEIZE")
file(GLOB_RECURSE sources ${ROOT}/src/*.cpp ${ROOT}/src/*.h ${ROOT}/tools/*.cpp ${ROOT}/tools/*.h
     ${ROOT}/tests/*.cpp ${ROOT}/tests/*.h ${ROOT}/fuzz/*.cpp)
set(bad "")
foreach(src IN LISTS sources)
  file(READ ${src} content)
  foreach(word IN LISTS forbidden)
    string(FIND "${content}" "${word}" at)
    if(NOT at EQUAL -1)
      string(APPEND bad "${src}: ${word}\n")
    endif()
  endforeach()
endforeach()
if(bad)
  message(FATAL_ERROR "calls into another process's memory:\n${bad}")
endif()
message(STATUS "no source reads, writes or attaches to another process")
