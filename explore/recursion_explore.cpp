// Runs one recursive routine once, on input given on the command line, and
// writes what it produces: the routines of recursion_demo on your own data.
// Every input is checked before the routine is called, because the routines
// themselves trust their caller to stay inside their domain.

#include "bit_routines.hpp"
#include "close_stream.hpp"
#include "quoted_argument.hpp"
#include "read_number.hpp"
#include "recursive_routines.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* program_name = "recursion_explore";

// The text routines nest one call per character. A nested call takes 16
// bytes of stack in the optimised build and 32 in the debug and sanitizer
// builds on Linux x86-64 (bench/stack_depth.sh measures them), and 48 or
// more on Windows x64, which reserves 32 bytes more per call. 4097 frames of
// at most 64 bytes are 256 KiB, a quarter of 1 MiB, the smallest default
// stack the program runs on (a Windows main thread).
constexpr std::size_t max_text_length = 4096;

// fibonacci(46) no longer fits in 32 bits.
constexpr std::int32_t max_fibonacci_n = 45;

constexpr std::int32_t max_byte = 0xFF;
constexpr std::int32_t max_rotation = 8;

constexpr int status_refused = 2;

// The arguments after the routine's name.
using Arguments = std::span<char* const>;

// Writes "recursion_explore: ROUTINE: PROBLEM" as one line on standard error.
// The caller then ends with status_refused.
void refuse(const std::string& routine, const std::string& problem)
{
    std::fprintf(stderr, "%s: %s: %s\n", program_name, routine.c_str(), problem.c_str());
}

// A number argument: its name in a refusal, whether it may also be written
// in 0x hexadecimal, and the range first..last that it must lie in.
struct NumberArgument {
    const char* name;
    bool hex_allowed;
    std::int32_t first;
    std::int32_t last;
};

constexpr std::int32_t min_int32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t max_int32 = std::numeric_limits<std::int32_t>::max();

constexpr NumberArgument fibonacci_n{"n", false, 0, max_fibonacci_n};
constexpr NumberArgument search_key{"key", false, min_int32, max_int32};
constexpr NumberArgument search_value{"value", false, min_int32, max_int32};
constexpr NumberArgument rotated_value{"value", true, 0, max_byte};
constexpr NumberArgument rotation_count{"count", false, 0, max_rotation};

// Reads `text` as `argument`. Returns the number, or nothing once it has
// written the refusal for `routine`: `text` is not a whole number in the
// argument's notation, or lies outside its range (also when it lies outside
// the 32-bit range, where the refusal quotes it as given).
std::optional<std::int32_t> read_argument(const char* routine, const NumberArgument& argument,
                                          std::string_view text)
{
    const NumberReading reading =
        argument.hex_allowed ? read_decimal_or_hex(text) : read_decimal(text);
    const std::string range_problem = std::string(argument.name) + " must be " +
                                      std::to_string(argument.first) + " to " +
                                      std::to_string(argument.last) + ", got ";
    switch (reading.problem) {
    case NumberProblem::none:
        if (reading.value >= argument.first && reading.value <= argument.last) {
            return reading.value;
        }
        refuse(routine, range_problem + std::to_string(reading.value));
        return std::nullopt;
    case NumberProblem::not_a_number:
        refuse(routine,
               std::string(argument.name) + " must be a whole " +
                   (argument.hex_allowed ? "decimal or 0x hexadecimal number" : "decimal number") +
                   ", got " + quoted_argument(text));
        return std::nullopt;
    case NumberProblem::too_large:
        refuse(routine, range_problem + quoted_argument(text));
        return std::nullopt;
    }
    return std::nullopt;
}

// Refuses a text that would nest the calls deeper than the stack allows.
bool check_text(const char* routine, const char* text)
{
    const std::size_t length = std::strlen(text);
    if (length <= max_text_length) {
        return true;
    }
    refuse(routine, "text must be at most " + std::to_string(max_text_length) +
                        " characters, got " + std::to_string(length));
    return false;
}

// Each run_* function runs the routine called `routine` on its arguments,
// which are as many as the routine's table entry says, and returns the exit
// status.

// Writes what `print` writes for the text, then ends the line.
int run_printing(const char* routine, void (*print)(const char*), Arguments arguments)
{
    if (!check_text(routine, arguments[0])) {
        return status_refused;
    }
    print(arguments[0]);
    std::putchar('\n');
    return 0;
}

int run_print_forward(const char* routine, Arguments arguments)
{
    return run_printing(routine, print_forward, arguments);
}

int run_print_backward(const char* routine, Arguments arguments)
{
    return run_printing(routine, print_backward, arguments);
}

int run_text_length(const char* routine, Arguments arguments)
{
    if (!check_text(routine, arguments[0])) {
        return status_refused;
    }
    std::printf("%d\n", text_length(arguments[0]));
    return 0;
}

int run_fibonacci(const char* routine, Arguments arguments)
{
    const std::optional<std::int32_t> n = read_argument(routine, fibonacci_n, arguments[0]);
    if (!n) {
        return status_refused;
    }
    std::printf("%d\n", fibonacci(*n));
    return 0;
}

// Searches the whole list of values, low 0 to high the last index. Equal
// values may repeat: the search finds one of them.
int run_binary_search(const char* routine, Arguments arguments)
{
    const std::optional<std::int32_t> key = read_argument(routine, search_key, arguments[0]);
    if (!key) {
        return status_refused;
    }
    std::vector<std::int32_t> values;
    for (const char* argument : arguments.subspan(1)) {
        const std::optional<std::int32_t> value = read_argument(routine, search_value, argument);
        if (!value) {
            return status_refused;
        }
        if (!values.empty() && *value < values.back()) {
            refuse(routine, "values must be ascending, got " + std::to_string(*value) + " after " +
                                std::to_string(values.back()));
            return status_refused;
        }
        values.push_back(*value);
    }
    const auto high = static_cast<std::int32_t>(values.size()) - 1;
    std::printf("%d\n", binary_search(values.data(), 0, high, *key));
    return 0;
}

int run_rotate_left(const char* routine, Arguments arguments)
{
    const std::optional<std::int32_t> value = read_argument(routine, rotated_value, arguments[0]);
    if (!value) {
        return status_refused;
    }
    const std::optional<std::int32_t> count = read_argument(routine, rotation_count, arguments[1]);
    if (!count) {
        return status_refused;
    }
    std::printf("%d\n", rotate_left(static_cast<std::uint8_t>(*value), *count));
    return 0;
}

struct Routine {
    const char* name;
    const char* operands;
    std::size_t operand_count;  // the fewest it takes
    bool takes_more;            // whether it takes any number beyond that
    const char* summary;
    int (*run)(const char* routine, Arguments arguments);
};

const Routine routines[] = {
    {"print_forward", "TEXT", 1, false, "writes TEXT, one character per call, on the way in",
     run_print_forward},
    {"print_backward", "TEXT", 1, false,
     "writes TEXT reversed, one character per call, on the way out", run_print_backward},
    {"text_length", "TEXT", 1, false, "counts the characters of TEXT", run_text_length},
    {"fibonacci", "N", 1, false, "f(N) with f(0) = f(1) = 1, for N from 0 to 45", run_fibonacci},
    {"binary_search", "KEY VALUE...", 2, true, "the index of KEY among the ascending VALUEs, or -1",
     run_binary_search},
    {"rotate_left", "VALUE COUNT", 2, false,
     "VALUE (0 to 255, or 0x00 to 0xFF) rotated left by COUNT (0 to 8) bits", run_rotate_left},
};

void print_usage()
{
    std::printf("Usage: %s ROUTINE ARGUMENT...\n", program_name);
    std::printf("Runs one recursive routine once on your own input and writes its result.\n\n");
    for (const Routine& routine : routines) {
        const std::string call = std::string(routine.name) + " " + routine.operands;
        std::printf("  %-28s %s\n", call.c_str(), routine.summary);
    }
    std::printf("  %-28s %s\n", "--help", "writes this text");
    std::printf("  %-28s %s\n\n", "--version", "writes the version");
    std::printf("TEXT is one argument of at most %zu characters, written unchanged.\n",
                max_text_length);
    std::printf(
        "Numbers are whole decimal numbers, such as -5 or 12, from %d to %d\n"
        "where no narrower range is given above.\n",
        min_int32, max_int32);
}

std::string count_of_arguments(std::size_t count)
{
    if (count == 0) {
        return "no argument";
    }
    return std::to_string(count) + (count == 1 ? " argument" : " arguments");
}

int run(Arguments arguments)
{
    if (arguments.empty()) {
        std::fprintf(stderr, "%s: no routine given; %s --help lists them\n", program_name,
                     program_name);
        return status_refused;
    }
    const std::string_view name = arguments[0];
    const Arguments operands = arguments.subspan(1);
    if (name == "--help") {
        if (!operands.empty()) {
            refuse("--help", "expects no argument, got " + count_of_arguments(operands.size()));
            return status_refused;
        }
        print_usage();
        return 0;
    }
    if (name == "--version") {
        if (!operands.empty()) {
            refuse("--version", "expects no argument, got " + count_of_arguments(operands.size()));
            return status_refused;
        }
        std::printf("%s %s\n", program_name, RECURSION_DEMO_VERSION);
        return 0;
    }
    for (const Routine& routine : routines) {
        if (name != routine.name) {
            continue;
        }
        const bool count_fits = routine.takes_more ? operands.size() >= routine.operand_count
                                                   : operands.size() == routine.operand_count;
        if (!count_fits) {
            refuse(routine.name, std::string("expects ") + routine.operands + ", got " +
                                     count_of_arguments(operands.size()));
            return status_refused;
        }
        return routine.run(routine.name, operands);
    }
    refuse(quoted_argument(name),
           std::string("no such routine; ") + program_name + " --help lists them");
    return status_refused;
}

}  // namespace

int main(int argc, char* argv[])
{
    const Arguments arguments(argv + 1, argc > 1 ? static_cast<std::size_t>(argc - 1) : 0);
    const int status = run(arguments);
    if (status != 0) {
        return status;
    }
    return finish_standard_output(program_name);
}
