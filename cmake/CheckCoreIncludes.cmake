# Run as `cmake -DSOURCES=a;b;c [-DSTAMP=file] -P CheckCoreIncludes.cmake`. SOURCES are files under
# src/; each is checked by the folder it sits in.
#
# 1. The logic layer (src/<area>/*.{h,cpp} outside ui/) must build on any platform and without a
#    display: its angle-bracket includes are the C++ standard library only.
# 2. Dependencies point one way: a quoted "folder/..." include must name the file's own folder or a
#    folder of its allow list below. A ui/ folder may also include what its area may, its area, and
#    widgets/. The table is the one in docs/architecture.md; change both together.
#
cmake_minimum_required(VERSION 3.25)

#   folder    may include (besides itself)
set(lanshu_layers
  "base:"
  "text:base"
  "port:base,text"
  "config:base,text"
  "web:base,text,config"
  "games:base,text,port,config,web"
  "nodes:base,text,port,config,web"
  "tunnel:base,text,port,config,web,games,nodes"
  "proxy:base,text,port,config,web,nodes,tunnel"
  "session:base,text,port,config,web,games,nodes,tunnel,proxy"
  "shell:base,text,port,config,web,games,nodes,tunnel,proxy,session"
  "protocol:base,text,tunnel,session"
  "client:base,text,port,config,web,games,nodes,tunnel,proxy,session,protocol"
  "service:base,text,port,config,web,games,nodes,tunnel,proxy,session,protocol"
  "widgets:base,text,port"
  "platform:base,text,port,config,web,games,nodes,tunnel,proxy")
# ui/ folders that shell/ui may include (it puts the windows of every area together).
set(lanshu_shell_ui_may_include games/ui nodes/ui tunnel/ui proxy/ui)

set(allowed_std
  algorithm any array atomic bit bitset cassert cctype cerrno cinttypes climits cmath compare
  concepts condition_variable cstddef cstdint cstdio cstdlib cstring ctime cwchar deque exception
  functional initializer_list iomanip ios iosfwd iostream istream iterator limits list locale map
  memory mutex new numeric optional ostream queue random ranges ratio regex set shared_mutex span
  sstream stack stdexcept stop_token string string_view system_error thread tuple type_traits
  typeinfo unordered_map unordered_set utility variant vector chrono charconv format numbers
  semaphore latch barrier future)

foreach(entry IN LISTS lanshu_layers)
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 folder)
  list(LENGTH parts n)
  set(allow_${folder} "")
  if(n GREATER 1)
    list(GET parts 1 below)
    string(REPLACE "," ";" allow_${folder} "${below}")
  endif()
  list(APPEND known_folders ${folder})
endforeach()

set(bad "")
foreach(src IN LISTS SOURCES)
  # platform/linux/ keeps its sources in rooms (platform/linux/tunnel/, ...): all are platform.
  string(REGEX MATCH "/src/([a-z_]+)/(ui/|linux/[a-z_]+/|linux/)?[^/]+$" where "${src}")
  if(NOT where)
    continue()  # text/codec/linux/: the codec of the platform
  endif()
  set(folder "${CMAKE_MATCH_1}")
  set(in_ui "${CMAKE_MATCH_2}")
  if(folder STREQUAL "main" OR folder STREQUAL "cli" OR folder STREQUAL "daemon")
    continue()  # the programs: they put everything together
  endif()
  if(in_ui MATCHES "^linux/")
    if(NOT folder STREQUAL "platform")
      continue()
    endif()
    set(in_ui "")
  endif()
  list(FIND known_folders "${folder}" known)
  if(known EQUAL -1)
    list(APPEND bad "${src}: the folder '${folder}' has no line in the table of CheckCoreIncludes.cmake")
    continue()
  endif()
  set(logic FALSE)
  if(NOT in_ui AND NOT folder STREQUAL "widgets" AND NOT folder STREQUAL "platform")
    set(logic TRUE)
  endif()

  if(logic)
    file(STRINGS ${src} lines REGEX "^[ \t]*#[ \t]*include[ \t]*<")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*<([^>]+)>.*" "\\1" header "${line}")
      list(FIND allowed_std "${header}" found)
      # The service protocol's codec is the one logic source with a library: nlohmann-json.
      if(folder STREQUAL "protocol" AND header MATCHES "^nlohmann/")
        set(found 0)
      endif()
      if(found EQUAL -1)
        list(APPEND bad "${src}: <${header}> (the logic layer includes only standard C++ headers)")
      endif()
    endforeach()
  endif()

  set(may ${folder} ${allow_${folder}})
  if(in_ui)
    list(APPEND may widgets)
  endif()
  file(STRINGS ${src} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z_]+/")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "\"([a-z_]+)/(([a-z_]+)/)?" unused "${line}")
    set(target_folder "${CMAKE_MATCH_1}")
    set(target_ui "${CMAKE_MATCH_2}")
    set(ok FALSE)
    list(FIND may "${target_folder}" found)
    if(NOT found EQUAL -1)
      # A logic source never includes a ui/ header, not even its own area's.
      if(in_ui OR NOT target_ui STREQUAL "ui/" OR folder STREQUAL "platform")
        set(ok TRUE)
      endif()
    endif()
    if(NOT ok AND in_ui AND folder STREQUAL "shell")
      list(FIND lanshu_shell_ui_may_include "${target_folder}/ui" found_ui)
      if(NOT found_ui EQUAL -1 AND target_ui STREQUAL "ui/")
        set(ok TRUE)
      endif()
    endif()
    if(NOT ok)
      string(STRIP "${line}" shown)
      list(JOIN may ", " may_text)
      list(APPEND bad "${src}: ${shown} (${folder}/${in_ui} may include: ${may_text})")
    endif()
  endforeach()
endforeach()

if(bad)
  list(JOIN bad "\n  " text)
  message(FATAL_ERROR "Include rules broken:\n  ${text}\n"
                      "Operating-system code goes behind an interface beside its user, implemented in "
                      "a room of src/platform/linux/; see the table in docs/architecture.md for where code may depend.")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
