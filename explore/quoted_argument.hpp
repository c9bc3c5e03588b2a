#pragma once

#include <string>
#include <string_view>

// Returns `argument` in single quotes, fit to be shown inside a one-line
// message: a byte below 0x20, 0x7F, a backslash or a single quote is written
// as \xNN, so that no argument can break the line or hide its own end.
std::string quoted_argument(std::string_view argument);
