// Runs each program with a standard output that cannot take what it writes
// and checks that it says so in one line on standard error and exits 1.

#include "process_runner.hpp"
#include "text_mode.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

struct ProgramRun {
    const char* name;  // as the program names itself
    const char* case_name;
    const char* path;
    std::vector<std::string> arguments;
};

const ProgramRun program_runs[] = {
    {"recursion_demo", "Demo", RECURSION_DEMO_EXECUTABLE, {}},
    {"recursion_explore", "Explore", RECURSION_EXPLORE_EXECUTABLE, {"fibonacci", "4"}},
    {"recursion_hanoi", "Hanoi", RECURSION_HANOI_EXECUTABLE, {"3"}},
    {"recursion_even_odd", "EvenOdd", RECURSION_EVEN_ODD_EXECUTABLE, {"7"}},
    {"recursion_permutations", "Permutations", RECURSION_PERMUTATIONS_EXECUTABLE, {"abc"}},
    {"recursion_missed_base_case", "MissedBaseCase", RECURSION_MISSED_BASE_CASE_EXECUTABLE, {"4"}},
};

// Each output, with the reason the program must give, as std::strerror words it.
struct UnwritableOutputCase {
    const char* name;
    Output output;
    const char* reason;
};

const UnwritableOutputCase unwritable_output_cases[] = {
    {"OutputOnFullDevice", Output::full_device, "No space left on device"},
    {"OutputClosed", Output::closed, "Bad file descriptor"},
};

class UnwritableOutput
    : public testing::TestWithParam<std::tuple<ProgramRun, UnwritableOutputCase>> {};

TEST_P(UnwritableOutput, ExitsOneWithOneDiagnosticLine)
{
    const auto& [program, c] = GetParam();
    if (const char* reason = unsupported_reason(c.output)) {
        GTEST_SKIP() << reason;
    }
    const ProcessResult run =
        run_program(program.path, {program.arguments, nullptr, Input::null_device, c.output});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err, text_mode_bytes(std::string(program.name) +
                                       ": cannot write standard output: " + c.reason + "\n"));
}

INSTANTIATE_TEST_SUITE_P(Runs, UnwritableOutput,
                         testing::Combine(testing::ValuesIn(program_runs),
                                          testing::ValuesIn(unwritable_output_cases)),
                         [](const testing::TestParamInfo<UnwritableOutput::ParamType>& run_info) {
                             return std::string(std::get<0>(run_info.param).case_name) +
                                    std::get<1>(run_info.param).name;
                         });

}  // namespace
