// What the recursion costs: each recursive routine beside the usual loop or
// standard-library form of the same job, on the same inputs, in one run.
// Benchmarks are named JOB.FORM; at the end a table sets each form beside
// the recursive one. The growth of each recursive routine's time is fitted
// to the calls it makes.

#include "bit_routines.hpp"
#include "memoised_fibonacci.hpp"
#include "ratio_reporter.hpp"
#include "recursive_routines.hpp"
#include "reference/loop_forms.hpp"
#include "standard_forms.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::int64_t shortest_text = 64;
constexpr std::int64_t longest_text = 1 << 16;  // one nested call per character

// Sends standard output to /dev/null while it exists, so that the printing
// routines write into a sink rather than the terminal.
class StdoutToNullDevice {
public:
    StdoutToNullDevice() : saved_(dup(STDOUT_FILENO))
    {
        std::fflush(stdout);
        const int sink = open("/dev/null", O_WRONLY);
        dup2(sink, STDOUT_FILENO);
        close(sink);
    }
    ~StdoutToNullDevice()
    {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }
    StdoutToNullDevice(const StdoutToNullDevice&) = delete;
    StdoutToNullDevice& operator=(const StdoutToNullDevice&) = delete;

private:
    int saved_;
};

// A text of `length` characters, all different from their neighbours so
// that nothing can take a run of equal bytes as a shortcut.
std::string text_of_length(std::int64_t length)
{
    std::string text(static_cast<std::size_t>(length), ' ');
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char>('a' + i % 26);
    }
    return text;
}

template <std::int32_t (*length_of)(const char*)>
void text_length_form(benchmark::State& state)
{
    const std::string text = text_of_length(state.range(0));
    if (length_of(text.c_str()) != text_length(text.c_str())) {
        state.SkipWithError("this form counts differently from text_length");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(length_of(text.c_str()));
    }
    state.SetComplexityN(state.range(0));
}

template <void (*print)(const char*)>
void print_form(benchmark::State& state)
{
    const std::string text = text_of_length(state.range(0));
    const StdoutToNullDevice sink;
    for (auto _ : state) {
        print(text.c_str());
    }
    state.SetComplexityN(state.range(0));
}

template <std::int32_t (*fibonacci_of)(std::int32_t)>
void fibonacci_form(benchmark::State& state)
{
    const auto n = static_cast<std::int32_t>(state.range(0));
    if (fibonacci_of(n) != fibonacci(n)) {
        state.SkipWithError("this form computes a different number from fibonacci");
        return;
    }
    for (auto _ : state) {
        std::int32_t argument = n;
        benchmark::DoNotOptimize(argument);
        benchmark::DoNotOptimize(fibonacci_of(argument));
    }
    state.SetComplexityN(state.range(0));
}

// Calls that fibonacci(n) makes: 2 f(n) - 1, with f(0) = f(1) = 1.
double fibonacci_calls(benchmark::IterationCount n)
{
    return 2.0 * fibonacci_loop(static_cast<std::int32_t>(n)) - 1.0;
}

// The searches run over values 0, 2, 4, ... for keys drawn at random from
// 0 to twice the length, so that half are found and half are not, and
// every probe's way left or right is as hard to predict at every size. The
// keys are drawn before the timing starts.
struct SearchInput {
    std::vector<std::int32_t> values;
    std::vector<std::int32_t> keys;  // a power of two of them
};

SearchInput search_input(std::int64_t length)
{
    constexpr std::size_t key_count = std::size_t{1} << 16;
    SearchInput input;
    input.values.resize(static_cast<std::size_t>(length));
    for (std::size_t i = 0; i < input.values.size(); ++i) {
        input.values[i] = static_cast<std::int32_t>(2 * i);
    }
    std::mt19937 generator(12345);
    std::uniform_int_distribution<std::int32_t> draw(0, static_cast<std::int32_t>(2 * length));
    input.keys.resize(key_count);
    for (std::int32_t& key : input.keys) {
        key = draw(generator);
    }
    return input;
}

// Probes, that is calls of the recursive search, that one search makes on
// average over `input`'s keys: the work the time should follow. The probe
// rule of binary_search is followed here once more because the searches
// cannot count their own probes without adding work to the forms being timed.
double average_probes(const SearchInput& input)
{
    const auto high = static_cast<std::int32_t>(input.values.size()) - 1;
    double probes = 0;
    for (const std::int32_t key : input.keys) {
        std::int32_t low = 0;
        std::int32_t top = high;
        for (;;) {
            probes += 1;
            const std::int32_t mid = low + (top - low) / 2;
            if (input.values[static_cast<std::size_t>(mid)] == key || low == top) {
                break;
            }
            if (key > input.values[static_cast<std::size_t>(mid)]) {
                low = mid + 1;
            } else {
                top = mid;
            }
        }
    }
    return probes / static_cast<double>(input.keys.size());
}

using SearchForm = std::int32_t (*)(const std::int32_t*, std::int32_t, std::int32_t, std::int32_t);

template <SearchForm search>
void binary_search_form(benchmark::State& state)
{
    const SearchInput input = search_input(state.range(0));
    const auto high = static_cast<std::int32_t>(input.values.size()) - 1;
    for (const std::int32_t key : input.keys) {
        if ((search(input.values.data(), 0, high, key) == -1) !=
            (binary_search(input.values.data(), 0, high, key) == -1)) {
            state.SkipWithError("this form finds other keys than binary_search");
            return;
        }
    }
    const std::size_t mask = input.keys.size() - 1;
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(search(input.values.data(), 0, high, input.keys[next]));
        next = (next + 1) & mask;
    }
    state.SetComplexityN(state.range(0));
    // Time per probe: past the caches each probe waits for memory.
    state.counters["per_probe"] =
        benchmark::Counter(average_probes(input), benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}

// Average probes of a search over `length` values, for the fit.
double probes_for_length(benchmark::IterationCount length)
{
    return std::log2(static_cast<double>(length)) + 1.0;
}

// Rotates `n` bytes, cycling through every value, by every count from 0 to
// 8: the cost grows with the number of rotations and not with the count.
void rotate_left_bytes(benchmark::State& state)
{
    std::vector<std::uint8_t> values(static_cast<std::size_t>(state.range(0)));
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = static_cast<std::uint8_t>(i);
    }
    for (auto _ : state) {
        for (const std::uint8_t value : values) {
            for (std::int32_t count = 0; count <= 8; ++count) {
                benchmark::DoNotOptimize(rotate_left(value, count));
            }
        }
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0) * 9);
}

void text_sizes(benchmark::internal::Benchmark* benchmark)
{
    benchmark->RangeMultiplier(8)->Range(shortest_text, longest_text);
}

// Arrays that stay in the caches (up to 64 KiB), fitted; and larger ones
// that do not, shown apart and not fitted.
void cached_search_sizes(benchmark::internal::Benchmark* benchmark)
{
    benchmark->RangeMultiplier(4)->Range(64, 1 << 14);
}
void uncached_search_sizes(benchmark::internal::Benchmark* benchmark)
{
    benchmark->RangeMultiplier(4)->Range(1 << 16, 1 << 22);
}

}  // namespace

BENCHMARK(text_length_form<text_length>)
    ->Name("text_length.recursive")
    ->Apply(text_sizes)
    ->Complexity(benchmark::oN);
BENCHMARK(text_length_form<text_length_loop>)->Name("text_length.loop")->Apply(text_sizes);
BENCHMARK(text_length_form<text_length_strlen>)->Name("text_length.strlen")->Apply(text_sizes);

BENCHMARK(print_form<print_forward>)
    ->Name("print_forward.recursive")
    ->Apply(text_sizes)
    ->Complexity(benchmark::oN);
BENCHMARK(print_form<print_forward_loop>)->Name("print_forward.loop")->Apply(text_sizes);
BENCHMARK(print_form<print_backward>)
    ->Name("print_backward.recursive")
    ->Apply(text_sizes)
    ->Complexity(benchmark::oN);
BENCHMARK(print_form<print_backward_loop>)->Name("print_backward.loop")->Apply(text_sizes);

BENCHMARK(fibonacci_form<fibonacci>)
    ->Name("fibonacci.recursive")
    ->DenseRange(5, 30, 5)
    ->Complexity(fibonacci_calls);
BENCHMARK(fibonacci_form<fibonacci_loop>)->Name("fibonacci.loop")->DenseRange(10, 30, 5);
BENCHMARK(fibonacci_form<fibonacci_memoised>)->Name("fibonacci.memoised")->DenseRange(5, 30, 5);

BENCHMARK(binary_search_form<binary_search>)
    ->Name("binary_search.recursive")
    ->Apply(cached_search_sizes)
    ->Complexity(probes_for_length);
BENCHMARK(binary_search_form<binary_search_loop>)
    ->Name("binary_search.loop")
    ->Apply(cached_search_sizes);
BENCHMARK(binary_search_form<binary_search_lower_bound>)
    ->Name("binary_search.lower_bound")
    ->Apply(cached_search_sizes);
BENCHMARK(binary_search_form<binary_search>)
    ->Name("binary_search_past_the_caches.recursive")
    ->Apply(uncached_search_sizes);
BENCHMARK(binary_search_form<binary_search_loop>)
    ->Name("binary_search_past_the_caches.loop")
    ->Apply(uncached_search_sizes);

BENCHMARK(rotate_left_bytes)->RangeMultiplier(4)->Range(256, 1 << 16)->Complexity(benchmark::oN);

int main(int argc, char** argv)
{
    RatioReporter reporter(RatioReporter::output_options(argc, argv));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
