# Run as `cmake -DINPUT=data/domestic/cn_ipv4.txt -DOUTPUT=.../route_domestic_blocks.cpp -P
# GenerateDomesticBlocks.cmake`. Turns the domestic block list (one a.b.c.d/n per line, '#'
# comments) into the table that tunnel/route_domestic.h serves. The build fails on a line that is
# not an aligned IPv4 block, or on blocks out of ascending order, so a bad edit of the list never
# reaches the client. The output is written only when it changes.
cmake_minimum_required(VERSION 3.25)

file(STRINGS "${INPUT}" lines)
set(body "")
set(count 0)
set(previous -1)
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  if(NOT line MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)/([0-9]+)$")
    message(FATAL_ERROR "${INPUT}: not an IPv4 block: '${line}'")
  endif()
  set(a ${CMAKE_MATCH_1})
  set(b ${CMAKE_MATCH_2})
  set(c ${CMAKE_MATCH_3})
  set(d ${CMAKE_MATCH_4})
  set(prefix ${CMAKE_MATCH_5})
  if(a GREATER 255 OR b GREATER 255 OR c GREATER 255 OR d GREATER 255 OR prefix GREATER 32 OR prefix LESS 1)
    message(FATAL_ERROR "${INPUT}: not an IPv4 block: '${line}'")
  endif()
  math(EXPR value "(${a} << 24) | (${b} << 16) | (${c} << 8) | ${d}")
  math(EXPR host_bits "(1 << (32 - ${prefix})) - 1")
  math(EXPR stray "${value} & ${host_bits}")
  if(NOT stray EQUAL 0)
    message(FATAL_ERROR "${INPUT}: '${line}' has host bits set")
  endif()
  if(NOT value GREATER previous)
    message(FATAL_ERROR "${INPUT}: '${line}' is out of ascending order")
  endif()
  set(previous ${value})
  math(EXPR hex "${value}" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${hex}" 2 -1 digits)
  string(TOUPPER "${digits}" digits)
  string(LENGTH "${digits}" width)
  while(width LESS 8)
    string(PREPEND digits "0")
    math(EXPR width "${width} + 1")
  endwhile()
  string(APPEND body "    {0x${digits}u, ${prefix}},  // ${line}\n")
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${INPUT}: no blocks")
endif()

set(text "// Generated at build time from data/domestic/cn_ipv4.txt by cmake/GenerateDomesticBlocks.cmake.
// Do not edit: change the list (data/domestic/generate.py makes it) and build again.
#include \"tunnel/route_domestic.h\"

namespace lanshu::tunnel {

namespace {
constexpr DomesticBlock kBlocks[${count}] = {
${body}};
}  // namespace

std::span<const DomesticBlock> domesticBlocks() { return kBlocks; }

}  // namespace lanshu::tunnel
")
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT "${text}" @ONLY)
