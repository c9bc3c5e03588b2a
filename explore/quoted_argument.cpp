/*
 * Escapes byte by byte, so a tab becomes \x09.
 */
#include "quoted_argument.hpp"

#include <cstdio>

std::string quoted_argument(std::string_view argument)
{
    std::string shown = "'";
    for (const char c : argument) {
        // Unsigned, so that bytes from 0x80 up don't compare as negative and get escaped.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '\\' || c == '\'') {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            shown += escape;
        } else {
            shown += c;
        }
    }
    shown += '\'';
    return shown;
}
