/*
 * Collects the CPU time of each plain benchmark run while the console reporter prints it, and
 * prints a table of ratios once the runs are over. ReportRuns fills times_ batch by batch;
 * Finalize only reads it, so the table holds whatever was reported before. output_options settles
 * the colour beforehand, from the environment, the arguments and the terminal.
 */
#include "ratio_reporter.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

constexpr const char* recursive_form = "recursive";

double nanoseconds(double time, benchmark::TimeUnit unit)
{
    switch (unit) {
    case benchmark::kSecond:
        return time * 1e9;
    case benchmark::kMillisecond:
        return time * 1e6;
    case benchmark::kMicrosecond:
        return time * 1e3;
    case benchmark::kNanosecond:
        return time;
    }
    // Reached only by a value that is none of the cases above; it is taken as nanoseconds.
    return time;
}

bool standard_output_is_terminal()
{
#ifdef _WIN32
    return _isatty(_fileno(stdout)) != 0;
#else
    return isatty(STDOUT_FILENO) != 0;
#endif
}

// The library's truthful and false words for a flag; anything else is auto.
enum class Colour { on, off, automatic };

// The match is exact and case-sensitive: "on" gives on, while "On" or "auto" gives automatic.
Colour colour_from(std::string_view value)
{
    for (const char* word : {"true", "yes", "on", "1", "t", "y"}) {
        if (value == word) {
            return Colour::on;
        }
    }
    for (const char* word : {"false", "no", "off", "0", "f", "n"}) {
        if (value == word) {
            return Colour::off;
        }
    }
    return Colour::automatic;
}

}  // namespace

benchmark::ConsoleReporter::OutputOptions RatioReporter::output_options(int argc, char** argv)
{
    const char* variable = std::getenv("BENCHMARK_COLOR");
    // The variable is only the starting value. Each matching flag replaces it, so the last one
    // wins, and --benchmark_color=auto cancels a variable set to false.
    Colour colour = variable != nullptr ? colour_from(variable) : Colour::automatic;
    constexpr std::string_view flag = "--benchmark_color=";
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.starts_with(flag)) {
            colour = colour_from(argument.substr(flag.size()));
        }
    }
    const bool coloured =
        colour == Colour::on || (colour == Colour::automatic && standard_output_is_terminal());
    return coloured ? OO_ColorTabular : OO_Tabular;
}

void RatioReporter::ReportRuns(const std::vector<Run>& runs)
{
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        const std::string& name = run.run_name.function_name;
        const std::size_t dot = name.find('.');
        // Aggregates, such as means and complexity fits, are no single measurement, and a name
        // without a dot has no form to compare.
        if (run.run_type != Run::RT_Iteration || run.error_occurred || dot == std::string::npos) {
            continue;
        }
        // std::stoll throws unless the arguments begin with a number, so a dotted benchmark needs
        // a numeric first argument.
        const long long size = std::stoll(run.run_name.args);
        // fibonacci.loop at size 10 is stored under "fibonacci", 10, "loop". A repeated run
        // overwrites the earlier time.
        times_[name.substr(0, dot)][size][name.substr(dot + 1)] =
            nanoseconds(run.GetAdjustedCPUTime(), run.time_unit);
    }
}

void RatioReporter::Finalize()
{
    std::fflush(stdout);
    std::printf("\n%-30s %10s %-12s %14s %14s %8s\n", "job", "size", "form", "form (ns)",
                "recursive (ns)", "ratio");
    for (const auto& [job, sizes] : times_) {
        for (const auto& [size, forms] : sizes) {
            // Without a recursive time at this size there is nothing to divide, so the size is
            // left out.
            const auto recursive = forms.find(recursive_form);
            if (recursive == forms.end()) {
                continue;
            }
            for (const auto& [form, time] : forms) {
                if (form == recursive_form) {
                    continue;
                }
                // Above 1 the form is faster than the recursion: 300 ns recursive against 100 ns
                // gives 3.00.
                std::printf("%-30s %10lld %-12s %14.1f %14.1f %8.2f\n", job.c_str(), size,
                            form.c_str(), time, recursive->second, recursive->second / time);
            }
        }
    }
    std::fflush(stdout);
}
