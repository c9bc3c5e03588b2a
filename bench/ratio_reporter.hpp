#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>

// Reports every run as the console reporter does, then, at the end, a
// table that sets each form of a job beside its recursive form at each
// size: the time of each and the recursive form's time divided by it.
// Benchmarks take part when they are named "JOB.FORM", and the recursive
// form's FORM is "recursive".
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colour as the library's own reporter chooses it: --benchmark_color
    // (or the BENCHMARK_COLOR variable) true or false, and with auto, its
    // default, colour only when standard output is a terminal. Read the
    // arguments before benchmark::Initialize, which takes them away.
    static OutputOptions output_options(int argc, char** argv);

    explicit RatioReporter(OutputOptions options) : ConsoleReporter(options)
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

private:
    // CPU time in nanoseconds, by job, then size, then form.
    std::map<std::string, std::map<long long, std::map<std::string, double>>> times_;
};
