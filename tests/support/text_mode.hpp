#pragma once

#include <string>

// The bytes that a text-mode stream on this platform writes for `text`:
// `text` itself, or, where text mode ends lines with a carriage return and a
// line feed, `text` with a carriage return before each line feed.
inline std::string text_mode_bytes(const std::string& text)
{
#ifdef _WIN32
    std::string bytes;
    for (const char c : text) {
        if (c == '\n') {
            bytes += '\r';
        }
        bytes += c;
    }
    return bytes;
#else
    return text;
#endif
}
