/*
 * Adapts two standard algorithms to the signatures of the recursive routines.
 */
#include "standard_forms.hpp"

#include <algorithm>
#include <cstring>

std::int32_t text_length_strlen(const char* text)
{
    return static_cast<std::int32_t>(std::strlen(text));
}

std::int32_t binary_search_lower_bound(const std::int32_t* values, std::int32_t low,
                                       std::int32_t high, std::int32_t key)
{
    const std::int32_t* const first = values + low;
    const std::int32_t* const last = values + high + 1;
    const std::int32_t* const found = std::lower_bound(first, last, key);
    // The end is tested before the dereference; the index counts from values, not from low.
    return found != last && *found == key ? static_cast<std::int32_t>(found - values) : -1;
}
