// Runs the built program as a separate process and checks its standard
// output byte for byte, its exit status and its standard error.

#include "case_name.hpp"
#include "process_runner.hpp"
#include "text_mode.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr const char* program = RECURSION_DEMO_EXECUTABLE;

// An environment with no variables is just the closing null pointer, which is different from a
// null environment in SuccessCase.
char* no_variables[] = {nullptr};
char locale_variable[] = "LC_ALL=C.UTF-8";
char home_variable[] = "HOME=/nonexistent";
char* odd_variables[] = {locale_variable, home_variable, nullptr};

struct SuccessCase {
    const char* name;
    std::vector<std::string> arguments;
    char** environment;  // null: the test's own environment
    Input input;
};

// The rows vary what surrounds the program while the expected result stays the same. The odd
// arguments include a space, an empty string, a quote and a backslash, which are easily lost or
// split when a command line is put together.
const SuccessCase success_cases[] = {
    {"NoArguments", {}, nullptr, Input::null_device},
    {"IgnoresArguments", {"--help", "-", "two words", "", "a\"b\\"}, nullptr, Input::null_device},
    {"EmptyEnvironment", {}, no_variables, Input::null_device},
    {"OtherEnvironment", {}, odd_variables, Input::null_device},
    {"DoesNotWaitForAnOpenPipe", {}, nullptr, Input::open_pipe},
    {"DoesNotWaitForATerminal", {}, nullptr, Input::terminal},
};

class SuccessfulRun : public testing::TestWithParam<SuccessCase> {};

// A program that read its input could hang on the open pipe or the terminal, so finishing at all
// is part of what those rows check.
TEST_P(SuccessfulRun, WritesFiveLinesAndExitsZero)
{
    const SuccessCase& c = GetParam();
    // A null reason means that this kind of input can be used here; otherwise the text explains
    // the skip.
    if (const char* reason = unsupported_reason(c.input)) {
        GTEST_SKIP() << reason;
    }
    const ProcessResult run =
        run_program(program, {c.arguments, c.environment, c.input, Output::file});
    EXPECT_EQ(run.out, text_mode_bytes("abcdef\nfedcba\n5\n6\n5\n"));
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(Runs, SuccessfulRun, testing::ValuesIn(success_cases), CaseName());

}  // namespace
