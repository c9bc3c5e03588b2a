/*
 * Reads a number that must fill the whole text, in decimal or 0x notation; both readers end in
 * read_in_base.
 */
#include "read_number.hpp"

#include <charconv>
#include <system_error>

namespace {

NumberReading read_in_base(std::string_view text, int base)
{
    NumberReading reading;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, reading.value, base);
    // On overflow from_chars still moves past all the digits, so too_large means digits alone;
    // with anything after them the text is not_a_number.
    if (error == std::errc::result_out_of_range && stop == end) {
        reading.problem = NumberProblem::too_large;
    } else if (error != std::errc{} || stop != end) {
        reading.problem = NumberProblem::not_a_number;
    }
    return reading;
}

}  // namespace

NumberReading read_decimal(std::string_view text)
{
    return read_in_base(text, 10);
}

NumberReading read_decimal_or_hex(std::string_view text)
{
    if (!text.starts_with("0x") && !text.starts_with("0X")) {
        return read_decimal(text);
    }
    // A bare "0x" leaves no digits, which from_chars rejects; "0x1F" gives 31.
    const std::string_view digits = text.substr(2);
    // from_chars would take a minus sign here, which hex notation has not.
    if (digits.starts_with('-')) {
        return {0, NumberProblem::not_a_number};
    }
    return read_in_base(digits, 16);
}
