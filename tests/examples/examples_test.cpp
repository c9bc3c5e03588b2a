// Runs the learners' example programs as separate processes and checks their
// standard output byte for byte, their exit status and their standard error:
// tables of chosen inputs and refused ones, and every input of a range
// checked against an independent reference (the towers moved disk by disk,
// the arrangements std::next_permutation makes).

#include "case_name.hpp"
#include "process_runner.hpp"
#include "text_mode.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr const char* hanoi = RECURSION_HANOI_EXECUTABLE;
constexpr const char* even_odd = RECURSION_EVEN_ODD_EXECUTABLE;
constexpr const char* permutations = RECURSION_PERMUTATIONS_EXECUTABLE;
constexpr const char* missed_base_case = RECURSION_MISSED_BASE_CASE_EXECUTABLE;
constexpr const char* fibonacci_memo = RECURSION_FIBONACCI_MEMO_EXECUTABLE;

struct AcceptedCase {
    const char* name;
    const char* program;
    std::vector<std::string> arguments;
    std::string output;  // with '\n' for each line end
};

// clang-format off
const AcceptedCase accepted_cases[] = {
    {"HanoiNoDisk", hanoi, {"0"}, "0 moves = 2^0 - 1\n"},
    {"HanoiOneDisk", hanoi, {"1"}, "move disk 1 from A to C\n1 move = 2^1 - 1\n"},
    {"HanoiThreeDisks", hanoi, {"3"},
     "move disk 1 from A to C\nmove disk 2 from A to B\nmove disk 1 from C to B\n"
     "move disk 3 from A to C\nmove disk 1 from B to A\nmove disk 2 from B to C\n"
     "move disk 1 from A to C\n7 moves = 2^3 - 1\n"},
    {"HanoiLeadingZero", hanoi, {"02"},
     "move disk 1 from A to B\nmove disk 2 from A to C\nmove disk 1 from B to C\n"
     "3 moves = 2^2 - 1\n"},
    {"EvenOddZero", even_odd, {"0"}, "0 is even\n"},
    {"EvenOddOne", even_odd, {"1"}, "1 is odd\n"},
    {"EvenOddSeven", even_odd, {"7"}, "7 is odd\n"},
    {"EvenOddLargestOdd", even_odd, {"9999"}, "9999 is odd\n"},
    {"EvenOddLargest", even_odd, {"10000"}, "10000 is even\n"},
    {"PermutationsOneCharacter", permutations, {"a"}, "a\n"},
    {"PermutationsInTextOrder", permutations, {"bca"}, "bca\nbac\ncba\ncab\nabc\nacb\n"},
    {"PermutationsRepeatsOnce", permutations, {"aba"}, "aba\naab\nbaa\n"},
    {"PermutationsAllEqual", permutations, {"xxxx"}, "xxxx\n"},
    {"PermutationsSpaceAndNewline", permutations, {" \n"}, " \n\n\n \n"},
    {"MissedBaseCaseEven", missed_base_case, {"4"}, "4\n2\n0\n"},
    {"MissedBaseCaseZero", missed_base_case, {"0"}, "0\n"},
    {"FibonacciMemoZero", fibonacci_memo, {"0"}, "f(0) = 1\n"},
    {"FibonacciMemoOne", fibonacci_memo, {"1"}, "f(1) = 1\n"},
    {"FibonacciMemoFive", fibonacci_memo, {"5"}, "f(5) = 8\n"},
    {"FibonacciMemoThirty", fibonacci_memo, {"30"}, "f(30) = 1346269\n"},
    {"FibonacciMemoLargest", fibonacci_memo, {"91"}, "f(91) = 7540113804746346429\n"},
};
// clang-format on

class ExampleAcceptedInput : public testing::TestWithParam<AcceptedCase> {};

TEST_P(ExampleAcceptedInput, WritesTheResultAndExitsZero)
{
    const AcceptedCase& c = GetParam();
    const ProcessResult run = run_program(c.program, {c.arguments});
    EXPECT_EQ(run.out, text_mode_bytes(c.output));
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleAcceptedInput, testing::ValuesIn(accepted_cases),
                         CaseName());

struct RefusedCase {
    const char* name;
    const char* program;
    std::vector<std::string> arguments;
    std::string diagnostic;  // without the line end
};

const std::string hanoi_refusal =
    "recursion_hanoi: expects one argument, the number of disks, from 0 to 20";
const std::string even_odd_refusal =
    "recursion_even_odd: expects one argument, a whole number from 0 to 10000";
const std::string permutations_refusal =
    "recursion_permutations: expects one argument, a text of 1 to 8 characters";
const std::string fibonacci_memo_refusal =
    "recursion_fibonacci_memo: expects one argument, a whole number from 0 to 91";
const std::string missed_base_case_refusal =
    "recursion_missed_base_case: expects one argument, a whole number from 0 to 1000";

// clang-format off
const RefusedCase refused_cases[] = {
    {"HanoiNoArgument", hanoi, {}, hanoi_refusal},
    {"HanoiTwoArguments", hanoi, {"3", "4"}, hanoi_refusal},
    {"HanoiTooMany", hanoi, {"21"}, hanoi_refusal},
    {"HanoiNegative", hanoi, {"-1"}, hanoi_refusal},
    {"HanoiPlusSign", hanoi, {"+3"}, hanoi_refusal},
    {"HanoiTrailingText", hanoi, {"3x"}, hanoi_refusal},
    {"HanoiEmpty", hanoi, {""}, hanoi_refusal},
    {"HanoiPast32Bits", hanoi, {"4294967299"}, hanoi_refusal},
    {"EvenOddNoArgument", even_odd, {}, even_odd_refusal},
    {"EvenOddTooLarge", even_odd, {"10001"}, even_odd_refusal},
    {"EvenOddFraction", even_odd, {"2.0"}, even_odd_refusal},
    {"EvenOddLeadingSpace", even_odd, {" 2"}, even_odd_refusal},
    {"PermutationsNoArgument", permutations, {}, permutations_refusal},
    {"PermutationsEmptyText", permutations, {""}, permutations_refusal},
    {"PermutationsTooLong", permutations, {"abcdefghi"}, permutations_refusal},
    {"PermutationsTwoTexts", permutations, {"ab", "c"}, permutations_refusal},
    {"MissedBaseCaseNoArgument", missed_base_case, {}, missed_base_case_refusal},
    {"MissedBaseCaseTooLarge", missed_base_case, {"1001"}, missed_base_case_refusal},
    {"MissedBaseCaseNegative", missed_base_case, {"-2"}, missed_base_case_refusal},
    {"FibonacciMemoNoArgument", fibonacci_memo, {}, fibonacci_memo_refusal},
    {"FibonacciMemoTooLarge", fibonacci_memo, {"92"}, fibonacci_memo_refusal},
    {"FibonacciMemoNegative", fibonacci_memo, {"-1"}, fibonacci_memo_refusal},
};
// clang-format on

class ExampleRefusedInput : public testing::TestWithParam<RefusedCase> {};

TEST_P(ExampleRefusedInput, ExitsTwoWithOneLineAndNoOutput)
{
    const RefusedCase& c = GetParam();
    const ProcessResult run = run_program(c.program, {c.arguments});
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, text_mode_bytes(c.diagnostic + "\n"));
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleRefusedInput, testing::ValuesIn(refused_cases),
                         CaseName());

// The lines of `output`, which a text-mode stream wrote: each one ended by
// this platform's line end.
std::vector<std::string> lines_of(const std::string& output)
{
    const std::string line_end = text_mode_bytes("\n");
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < output.size()) {
        const std::size_t end = output.find(line_end, start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "a last line without a line end: " << output.substr(start);
            lines.push_back(output.substr(start));
            break;
        }
        lines.push_back(output.substr(start, end - start));
        start = end + line_end.size();
    }
    return lines;
}

// For every number of disks up to 12, the moves are carried out on three
// towers: each one takes the top disk of a peg and puts it on a larger disk
// or an empty peg, and in the end the whole tower stands on C, after
// 2^n - 1 moves.
TEST(Hanoi, MovesEveryTowerLegallyInTheFewestMoves)
{
    for (std::int32_t disks = 0; disks <= 12; ++disks) {
        const ProcessResult run = run_program(hanoi, {{std::to_string(disks)}});
        ASSERT_EQ(run.exit_status, 0) << disks;
        std::array<std::vector<std::int32_t>, 3> pegs;
        for (std::int32_t disk = disks; disk >= 1; --disk) {
            pegs[0].push_back(disk);
        }
        const std::vector<std::string> lines = lines_of(run.out);
        ASSERT_FALSE(lines.empty()) << disks;
        const std::uint32_t expected_moves = (std::uint32_t{1} << disks) - 1;
        ASSERT_EQ(lines.size(), expected_moves + 1) << disks;
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            std::int32_t disk = 0;
            char from = 0;
            char to = 0;
            ASSERT_EQ(
                std::sscanf(lines[i].c_str(), "move disk %d from %c to %c", &disk, &from, &to), 3)
                << lines[i];
            ASSERT_TRUE(from >= 'A' && from <= 'C' && to >= 'A' && to <= 'C' && from != to)
                << lines[i];
            std::vector<std::int32_t>& source = pegs[static_cast<std::size_t>(from - 'A')];
            std::vector<std::int32_t>& target = pegs[static_cast<std::size_t>(to - 'A')];
            ASSERT_FALSE(source.empty()) << lines[i];
            ASSERT_EQ(source.back(), disk) << lines[i];
            ASSERT_TRUE(target.empty() || target.back() > disk) << lines[i];
            source.pop_back();
            target.push_back(disk);
        }
        EXPECT_TRUE(pegs[0].empty() && pegs[1].empty()) << disks;
        EXPECT_EQ(pegs[2].size(), static_cast<std::size_t>(disks));
        EXPECT_EQ(lines.back(), std::to_string(expected_moves) +
                                    (expected_moves == 1 ? " move" : " moves") + " = 2^" +
                                    std::to_string(disks) + " - 1");
    }
}

TEST(Hanoi, LargestTowerTakesTwoToTheTwentiethLessOneMoves)
{
    const ProcessResult run = run_program(hanoi, {{"20"}});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 1048576U);
    EXPECT_EQ(lines.back(), "1048575 moves = 2^20 - 1");
}

// The arrangements of `text` as the example promises them: each once, in
// the order its characters stand in it. The orders of its places are gone
// through in ascending order (std::next_permutation), and each arrangement
// they spell is kept where it comes first.
std::string arrangements_in_text_order(const std::string& text)
{
    std::vector<std::size_t> places(text.size());
    for (std::size_t i = 0; i < places.size(); ++i) {
        places[i] = i;
    }
    std::set<std::string> seen;
    std::string expected;
    do {
        std::string arrangement;
        for (const std::size_t place : places) {
            arrangement.push_back(text[place]);
        }
        if (seen.insert(arrangement).second) {
            expected += arrangement + "\n";
        }
    } while (std::next_permutation(places.begin(), places.end()));
    return expected;
}

// A handful of texts, one run each (a program start costs a few tenths of
// a second under an emulator): the longest text of distinct characters, in
// order and out of it, repeated characters together and apart, and one
// character repeated.
TEST(Permutations, MakesEveryArrangementOnceInTextOrder)
{
    for (const std::string text :
         {"abcdefgh", "hgfedcba", "cab", "aab", "aba", "baab", "cabbac", "xxxxxxx"}) {
        const ProcessResult run = run_program(permutations, {{text}});
        ASSERT_EQ(run.exit_status, 0) << text;
        EXPECT_EQ(run.err, "") << text;
        EXPECT_EQ(run.out, text_mode_bytes(arrangements_in_text_order(text))) << text;
    }
}

}  // namespace
