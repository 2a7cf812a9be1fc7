# The kind of each test, as a CTest label beside its area, so that a run can pick what this machine
# offers: `unit` (no privileges, no display), `netns` (makes network namespaces: root and iproute2),
# `xvfb` (a real X server), `lab` (the QEMU guest), `fuzz` (brief fuzz runs).
#
# lanshu_netns_test_filter(<out> <source>...)
#   The gtest filter ("Suite.Name:Fixture.*:*/Suite.Name/*") of the tests in the sources that make
#   network namespaces, empty when there are none. Such a test skips itself without root through
#   LANSHU_REQUIRE_NETNS(), in its own body or in its fixture's class (SetUp); a fixture that
#   calls it marks all its tests, and so does a fixture derived from one. The sources are read by
#   line: a test or class starts at column 0 and ends at the next line at column 0 that is not a
#   comment or a preprocessor line.
#
# lanshu_discover_test_kinds(<target> LABELS <area labels> [ENVIRONMENT <vars>] SOURCES <source>...)
#   gtest_discover_tests for a test program: its namespace tests labelled `netns`, the others
#   `unit`, all with the area labels and the environment.
include_guard(GLOBAL)
include(GoogleTest)

function(lanshu_netns_test_filter out)
  set(patterns "")
  foreach(source IN LISTS ARGN)
    file(READ ${source} text)
    # One list element per line: the characters that CMake's lists treat specially are replaced.
    string(REPLACE "\\" "<bs>" text "${text}")
    string(REPLACE ";" "<sc>" text "${text}")
    string(REPLACE "[" "<lb>" text "${text}")
    string(REPLACE "]" "<rb>" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    set(netns_fixtures "")
    set(current "")       # filter pattern of the test being read
    set(current_class "")  # or the class being read
    foreach(line IN LISTS lines)
      if(line MATCHES "^TEST(_F|_P)?\\(([A-Za-z0-9_]+), *([A-Za-z0-9_]+)\\)")
        set(current_class "")
        if(CMAKE_MATCH_1 STREQUAL "_P")
          set(current "*/${CMAKE_MATCH_2}.${CMAKE_MATCH_3}/*")
        else()
          set(current "${CMAKE_MATCH_2}.${CMAKE_MATCH_3}")
        endif()
        if(CMAKE_MATCH_2 IN_LIST netns_fixtures)
          list(APPEND patterns "${current}")
        endif()
      elseif(line MATCHES "^(class|struct) ([A-Za-z0-9_]+)( *: *public +(::)?([A-Za-z0-9_:]+))?")
        set(current "")
        set(current_class "${CMAKE_MATCH_2}")
        if(CMAKE_MATCH_5 IN_LIST netns_fixtures)
          list(APPEND netns_fixtures "${current_class}")
        endif()
      elseif(line MATCHES "^[^ \t/#]")
        set(current "")
        set(current_class "")
      elseif(line MATCHES "LANSHU_REQUIRE_NETNS\\(\\)")
        if(current)
          list(APPEND patterns "${current}")
        elseif(current_class)
          list(APPEND netns_fixtures "${current_class}")
        endif()
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES patterns)
  list(JOIN patterns ":" filter)
  set(${out} "${filter}" PARENT_SCOPE)
endfunction()

function(lanshu_discover_test_kinds target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LABELS;ENVIRONMENT;SOURCES")
  lanshu_netns_test_filter(netns_filter ${arg_SOURCES})
  if(netns_filter)
    set(kinds unit netns)
    set(filters "-${netns_filter}" "${netns_filter}")
  else()
    set(kinds unit)
    set(filters "*")
  endif()
  foreach(kind filter IN ZIP_LISTS kinds filters)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_FILTER "${filter}")
    # The labels and the environment are lists, which gtest_discover_tests (3.25) would split into
    # words; a script of ours that CTest reads after the discovered tests sets them on every test
    # of the file this discovery writes, read as text: a test's name may hold brackets (GetParam()
    # values), which no CMake list keeps whole.
    get_property(counter TARGET ${target} PROPERTY CTEST_DISCOVERED_TEST_COUNTER)
    set(tests_file "${CMAKE_CURRENT_BINARY_DIR}/${target}[${counter}]_tests.cmake")
    set(properties "LABELS [==[${arg_LABELS};${kind}]==]")
    if(arg_ENVIRONMENT)
      string(APPEND properties " ENVIRONMENT [==[${arg_ENVIRONMENT}]==]")
    endif()
    set(script_file "${CMAKE_CURRENT_BINARY_DIR}/${target}[${counter}]_kinds.cmake")
    file(WRITE "${script_file}" "\
if(EXISTS [==[${tests_file}]==])
  file(READ [==[${tests_file}]==] rest)
  set(open \"\\nadd_test([=[\")
  string(LENGTH \"\${open}\" open_length)
  string(PREPEND rest \"\\n\")
  string(FIND \"\${rest}\" \"\${open}\" at)
  while(NOT at EQUAL -1)
    math(EXPR at \"\${at} + \${open_length}\")
    string(SUBSTRING \"\${rest}\" \${at} -1 rest)
    string(FIND \"\${rest}\" \"]=]\" end)
    string(SUBSTRING \"\${rest}\" 0 \${end} name)
    set_tests_properties(\"\${name}\" PROPERTIES ${properties})
    string(FIND \"\${rest}\" \"\${open}\" at)
  endwhile()
endif()
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script_file}")
  endforeach()
endfunction()
