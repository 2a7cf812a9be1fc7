#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lanshu::text {

// The leading-integer rule: skip leading white space (space, tab, CR, LF, VT, FF), read an
// optional '+' or '-' and then decimal digits, where the full-width GBK digits 0xA3B0..0xA3B9
// count as digits, up to the first other character. No digit gives 0.
// Values past 32 bits saturate at INT32_MAX / INT32_MIN (as strtol does for its range), so a
// huge id never wraps round to another game's id.
std::int32_t LeadingInteger(std::string_view text);

// The decimal text of an integer, the plain form that catalogue ids and settings keys use.
std::string DecimalText(std::int64_t value);

}  // namespace lanshu::text
