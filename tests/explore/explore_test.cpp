// Runs recursion_explore as a separate process on tables of inputs it must
// accept and inputs it must refuse, and checks its standard output byte for
// byte, its exit status and its standard error.

#include "case_name.hpp"
#include "process_runner.hpp"
#include "text_mode.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr const char* program = RECURSION_EXPLORE_EXECUTABLE;
constexpr const char* project_version = RECURSION_DEMO_VERSION;

// The longest text the program accepts and one a single character longer, so the tables test both
// sides of the limit. Both must be defined above the tables, which copy them while the variables
// are initialised in the order they stand.
const std::string longest_text(4096, 'x');
const std::string too_long_text(4097, 'x');

// One command line the program must answer, with exactly what it writes. The two flags come last
// and default to false, so a row sets them only where it needs them. One example: 0xE4 is 1110
// 0100, rotated left by 3 it is 0010 0111, and the program writes that in decimal as 39.
struct AcceptedCase {
    // Becomes part of the test's name through CaseName(), so it must be unique within the table
    // and hold only letters, digits and underscores, as GoogleTest requires.
    const char* name;
    std::vector<std::string> arguments;
    std::string output;  // with '\n' for each line end
    // Set for rows with bytes such as 0x80 and 0xFF in their text. They show that a character is
    // written back as the same byte even where plain char is signed.
    bool has_bytes_above_127 = false;
    // Billions of calls: seconds in an optimised build, minutes in an
    // unoptimised or instrumented one, where a busy machine would run it
    // into the test's time limit. The optimised builds answer it.
    bool optimised_builds_only = false;
};

// clang-format off
const AcceptedCase accepted_cases[] = {
    {"PrintForwardSixLetters", {"print_forward", "abcdef"}, "abcdef\n"},
    {"PrintBackwardSixLetters", {"print_backward", "abcdef"}, "fedcba\n"},
    {"PrintForwardEmptyText", {"print_forward", ""}, "\n"},
    {"PrintBackwardEmptyText", {"print_backward", ""}, "\n"},
    {"PrintBackwardOneCharacter", {"print_backward", "a"}, "a\n"},
    {"PrintBackwardSpacesAndNewline", {"print_backward", "a b\nc"}, "c\nb a\n"},
    {"PrintForwardBytesAbove127", {"print_forward", "\x80z\xff"}, "\x80z\xff\n", true},
    {"PrintBackwardBytesAbove127", {"print_backward", "\x80z\xff"}, "\xffz\x80\n", true},
    {"PrintForwardLongestText", {"print_forward", longest_text}, longest_text + "\n"},
    {"PrintBackwardLongestText", {"print_backward", longest_text}, longest_text + "\n"},
    {"TextLengthSixLetters", {"text_length", "abcdef"}, "6\n"},
    {"TextLengthEmptyText", {"text_length", ""}, "0\n"},
    {"TextLengthLongestText", {"text_length", longest_text}, "4096\n"},
    {"FibonacciOfZero", {"fibonacci", "0"}, "1\n"},
    {"FibonacciOfOne", {"fibonacci", "1"}, "1\n"},
    {"FibonacciOfFour", {"fibonacci", "4"}, "5\n"},
    {"FibonacciOfTen", {"fibonacci", "10"}, "89\n"},
    {.name = "FibonacciOfLargestN", .arguments = {"fibonacci", "45"}, .output = "1836311903\n",
     .optimised_builds_only = true},
    {"FibonacciWithLeadingZeros", {"fibonacci", "007"}, "21\n"},
    {"BinarySearchDemonstration", {"binary_search", "6", "1", "2", "3", "4", "5", "6", "7"}, "5\n"},
    {"BinarySearchFirstOfSeven", {"binary_search", "1", "1", "2", "3", "4", "5", "6", "7"}, "0\n"},
    {"BinarySearchLastOfSeven", {"binary_search", "7", "1", "2", "3", "4", "5", "6", "7"}, "6\n"},
    {"BinarySearchAbsentKey", {"binary_search", "0", "1", "2", "3", "4", "5", "6", "7"}, "-1\n"},
    {"BinarySearchOneValueFound", {"binary_search", "3", "3"}, "0\n"},
    {"BinarySearchOneValueAbsent", {"binary_search", "4", "3"}, "-1\n"},
    {"BinarySearchRepeatsFindFirstProbed", {"binary_search", "2", "1", "2", "2", "2"}, "1\n"},
    {"BinarySearchNegativeValues", {"binary_search", "-5", "-10", "-5", "0"}, "1\n"},
    {"BinarySearchExtremeValues",
     {"binary_search", "2147483647", "-2147483648", "0", "2147483647"}, "2\n"},
    {"RotateLeftHexValue", {"rotate_left", "0xE4", "3"}, "39\n"},
    {"RotateLeftDecimalValue", {"rotate_left", "228", "3"}, "39\n"},
    {"RotateLeftUpperCaseHexPrefix", {"rotate_left", "0X80", "1"}, "1\n"},
    {"RotateLeftTopBitToBottom", {"rotate_left", "1", "7"}, "128\n"},
    {"RotateLeftByZero", {"rotate_left", "0xa5", "0"}, "165\n"},
    {"RotateLeftByEight", {"rotate_left", "0xa5", "8"}, "165\n"},
};
// clang-format on

class AcceptedInput : public testing::TestWithParam<AcceptedCase> {};

// Runs the program once for each row. The skips come before the run, so a skipped row starts no
// process.
TEST_P(AcceptedInput, WritesTheResultAndExitsZero)
{
    const AcceptedCase& c = GetParam();
#ifdef _WIN32
    // The conversion to the code page may change such bytes before the program sees them, so a
    // byte-for-byte comparison would not test the program itself.
    if (c.has_bytes_above_127) {
        GTEST_SKIP() << "command arguments pass through the ANSI code page here";
    }
#endif
#ifdef RECURSION_DEMO_UNOPTIMISED_BUILD
    // fibonacci(45) is 1836311903 and a call for n makes 2 f(n) - 1 calls, so that one row costs
    // 3672623805 calls.
    if (c.optimised_builds_only) {
        GTEST_SKIP() << "too many calls for an unoptimised build; the optimised builds run it";
    }
#endif
    const ProcessResult run = run_program(program, {c.arguments});
    // The rows write a line end as a plain newline; text_mode_bytes turns it into the one a
    // text-mode stream writes on this platform, so the table needs no platform variants.
    EXPECT_EQ(run.out, text_mode_bytes(c.output));
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(Explore, AcceptedInput, testing::ValuesIn(accepted_cases), CaseName());

// One command line the program must refuse. The rows pin down how an out-of-range number is shown:
// one that fits in a signed 32-bit integer appears as plain decimal, so 0x100 is reported as 256,
// while one that does not fit appears in quotes as it was typed, such as '2147483648' or
// '0xFFFFFFFF'.
struct RefusedCase {
    const char* name;
    std::vector<std::string> arguments;
    // Bytes that would break the line or the quoting are expected in escaped form: a newline as
    // \x0A and an apostrophe as \x27, which keeps the diagnostic on one line.
    std::string diagnostic;  // after "recursion_explore: ", without the line end
};

// clang-format off
const RefusedCase refused_cases[] = {
    {"NoRoutine", {}, "no routine given; recursion_explore --help lists them"},
    {"UnknownRoutine", {"fib", "4"}, "'fib': no such routine; recursion_explore --help lists them"},
    {"UnknownRoutineWithControlBytes", {"a\nb'"},
     "'a\\x0Ab\\x27': no such routine; recursion_explore --help lists them"},
    {"HelpWithAnArgument", {"--help", "fibonacci"}, "--help: expects no argument, got 1 argument"},
    {"VersionWithArguments", {"--version", "-v", ""},
     "--version: expects no argument, got 2 arguments"},
    {"TextMissing", {"print_forward"}, "print_forward: expects TEXT, got no argument"},
    {"TextExtra", {"print_backward", "ab", "cd"}, "print_backward: expects TEXT, got 2 arguments"},
    {"PrintForwardTextTooLong", {"print_forward", too_long_text},
     "print_forward: text must be at most 4096 characters, got 4097"},
    {"PrintBackwardTextTooLong", {"print_backward", too_long_text},
     "print_backward: text must be at most 4096 characters, got 4097"},
    {"TextLengthTextTooLong", {"text_length", too_long_text},
     "text_length: text must be at most 4096 characters, got 4097"},
    {"FibonacciMissingN", {"fibonacci"}, "fibonacci: expects N, got no argument"},
    {"FibonacciExtraArgument", {"fibonacci", "4", "5"}, "fibonacci: expects N, got 2 arguments"},
    {"FibonacciAboveDomain", {"fibonacci", "46"}, "fibonacci: n must be 0 to 45, got 46"},
    {"FibonacciNegative", {"fibonacci", "-1"}, "fibonacci: n must be 0 to 45, got -1"},
    {"FibonacciWord", {"fibonacci", "four"},
     "fibonacci: n must be a whole decimal number, got 'four'"},
    {"FibonacciEmpty", {"fibonacci", ""}, "fibonacci: n must be a whole decimal number, got ''"},
    {"FibonacciFraction", {"fibonacci", "4.0"},
     "fibonacci: n must be a whole decimal number, got '4.0'"},
    {"FibonacciPlusSign", {"fibonacci", "+4"},
     "fibonacci: n must be a whole decimal number, got '+4'"},
    {"FibonacciLeadingSpace", {"fibonacci", " 4"},
     "fibonacci: n must be a whole decimal number, got ' 4'"},
    {"FibonacciTrailingNewline", {"fibonacci", "4\n"},
     "fibonacci: n must be a whole decimal number, got '4\\x0A'"},
    {"FibonacciHex", {"fibonacci", "0x4"},
     "fibonacci: n must be a whole decimal number, got '0x4'"},
    {"FibonacciPast32Bits", {"fibonacci", "2147483648"},
     "fibonacci: n must be 0 to 45, got '2147483648'"},
    {"FibonacciBelow32Bits", {"fibonacci", "-2147483649"},
     "fibonacci: n must be 0 to 45, got '-2147483649'"},
    {"BinarySearchNoValues", {"binary_search", "6"},
     "binary_search: expects KEY VALUE..., got 1 argument"},
    {"BinarySearchNothing", {"binary_search"},
     "binary_search: expects KEY VALUE..., got no argument"},
    {"BinarySearchDescending", {"binary_search", "2", "1", "3", "2"},
     "binary_search: values must be ascending, got 2 after 3"},
    {"BinarySearchBadKey", {"binary_search", "x", "1"},
     "binary_search: key must be a whole decimal number, got 'x'"},
    {"BinarySearchBadValue", {"binary_search", "1", "1", "2y"},
     "binary_search: value must be a whole decimal number, got '2y'"},
    {"BinarySearchValuePast32Bits", {"binary_search", "1", "1", "9999999999"},
     "binary_search: value must be -2147483648 to 2147483647, got '9999999999'"},
    {"BinarySearchKeyBelow32Bits", {"binary_search", "-2147483649", "1"},
     "binary_search: key must be -2147483648 to 2147483647, got '-2147483649'"},
    {"RotateLeftMissingCount", {"rotate_left", "1"},
     "rotate_left: expects VALUE COUNT, got 1 argument"},
    {"RotateLeftValueAboveByte", {"rotate_left", "256", "1"},
     "rotate_left: value must be 0 to 255, got 256"},
    {"RotateLeftHexValueAboveByte", {"rotate_left", "0x100", "1"},
     "rotate_left: value must be 0 to 255, got 256"},
    {"RotateLeftNegativeValue", {"rotate_left", "-1", "1"},
     "rotate_left: value must be 0 to 255, got -1"},
    {"RotateLeftSignedHex", {"rotate_left", "0x-1", "1"},
     "rotate_left: value must be a whole decimal or 0x hexadecimal number, got '0x-1'"},
    {"RotateLeftBareHexPrefix", {"rotate_left", "0x", "1"},
     "rotate_left: value must be a whole decimal or 0x hexadecimal number, got '0x'"},
    {"RotateLeftHexPast32Bits", {"rotate_left", "0x100000000", "1"},
     "rotate_left: value must be 0 to 255, got '0x100000000'"},
    {"RotateLeftHexAllOnes", {"rotate_left", "0xFFFFFFFF", "1"},
     "rotate_left: value must be 0 to 255, got '0xFFFFFFFF'"},
    {"RotateLeftCountPast32Bits", {"rotate_left", "1", "4294967304"},
     "rotate_left: count must be 0 to 8, got '4294967304'"},
    {"RotateLeftCountAboveEight", {"rotate_left", "1", "9"},
     "rotate_left: count must be 0 to 8, got 9"},
    {"RotateLeftNegativeCount", {"rotate_left", "1", "-1"},
     "rotate_left: count must be 0 to 8, got -1"},
    {"RotateLeftHexCount", {"rotate_left", "1", "0x2"},
     "rotate_left: count must be a whole decimal number, got '0x2'"},
};
// clang-format on

class RefusedInput : public testing::TestWithParam<RefusedCase> {};

// Status 2 together with an empty standard output means that the arguments were checked before a
// routine wrote anything. This matters for print_forward and print_backward, which write while
// they recurse and could not take their output back.
TEST_P(RefusedInput, ExitsTwoWithOneLineAndNoOutput)
{
    const RefusedCase& c = GetParam();
    const ProcessResult run = run_program(program, {c.arguments});
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.out, "");
    // The whole of standard error is compared, so a second line or a missing line end fails the
    // test.
    EXPECT_EQ(run.err, text_mode_bytes("recursion_explore: " + c.diagnostic + "\n"));
}

INSTANTIATE_TEST_SUITE_P(Explore, RefusedInput, testing::ValuesIn(refused_cases), CaseName());

// Checks the start of the help text and one entry for each listed routine instead of the whole
// text, so descriptions can be reworded without touching this test. A new routine has to be added
// to the list by hand, as nothing here notices one that is left out.
TEST(ExploreHelp, ListsEveryRoutineOnStandardOutput)
{
    const ProcessResult run = run_program(program, {{"--help"}});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.out.starts_with("Usage: recursion_explore ROUTINE ARGUMENT...")) << run.out;
    for (const char* routine :
         {"print_forward TEXT", "print_backward TEXT", "text_length TEXT", "fibonacci N",
          "binary_search KEY VALUE...", "rotate_left VALUE COUNT"}) {
        // The two spaces in front and the one behind tie the match to an indented entry whose
        // arguments end there: "fibonacci N" is not satisfied by a longer argument name such as
        // NUMBER. EXPECT_NE lets the loop go on, so one run reports every listed routine that is
        // missing.
        EXPECT_NE(run.out.find(std::string("  ") + routine + " "), std::string::npos) << routine;
    }
    EXPECT_NE(run.out.find("  --version "), std::string::npos);
}

// The whole output is compared, so the version must stand alone on one line after the program's
// name. The expected value comes from RECURSION_DEMO_VERSION, so a new version needs no edit here,
// provided the program is built with the same value.
TEST(ExploreVersion, WritesTheProjectVersion)
{
    const ProcessResult run = run_program(program, {{"--version"}});
    EXPECT_EQ(run.out, text_mode_bytes(std::string("recursion_explore ") + project_version + "\n"));
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
}

}  // namespace
