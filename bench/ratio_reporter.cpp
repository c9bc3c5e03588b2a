#include "ratio_reporter.hpp"

#include <cstdio>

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
    return time;
}

}  // namespace

void RatioReporter::ReportRuns(const std::vector<Run>& runs)
{
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        const std::string& name = run.run_name.function_name;
        const std::size_t dot = name.find('.');
        if (run.run_type != Run::RT_Iteration || run.error_occurred || dot == std::string::npos) {
            continue;
        }
        const long long size = std::stoll(run.run_name.args);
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
            const auto recursive = forms.find(recursive_form);
            if (recursive == forms.end()) {
                continue;
            }
            for (const auto& [form, time] : forms) {
                if (form == recursive_form) {
                    continue;
                }
                std::printf("%-30s %10lld %-12s %14.1f %14.1f %8.2f\n", job.c_str(), size,
                            form.c_str(), time, recursive->second, recursive->second / time);
            }
        }
    }
    std::fflush(stdout);
}
