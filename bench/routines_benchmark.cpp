// How the cost of each routine grows with its input. Each benchmark runs over
// a range of input sizes and lets the library fit the growth.

#include "bit_routines.hpp"
#include "recursive_routines.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <numeric>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::int64_t shortest_text = 8;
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

std::string text_of_length(std::int64_t length)
{
    std::string text(static_cast<std::size_t>(length), 'a');
    return text;
}

void BM_text_length(benchmark::State& state)
{
    const std::string text = text_of_length(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(text_length(text.c_str()));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_text_length)
    ->RangeMultiplier(4)
    ->Range(shortest_text, longest_text)
    ->Complexity(benchmark::oN);

template <void (*print)(const char*)>
void BM_print(benchmark::State& state)
{
    const std::string text = text_of_length(state.range(0));
    const StdoutToNullDevice sink;
    for (auto _ : state) {
        print(text.c_str());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_print<print_forward>)
    ->Name("BM_print_forward")
    ->RangeMultiplier(4)
    ->Range(shortest_text, longest_text)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_print<print_backward>)
    ->Name("BM_print_backward")
    ->RangeMultiplier(4)
    ->Range(shortest_text, longest_text)
    ->Complexity(benchmark::oN);

void BM_binary_search(benchmark::State& state)
{
    const auto size = static_cast<std::int32_t>(state.range(0));
    std::vector<std::int32_t> values(static_cast<std::size_t>(size));
    std::iota(values.begin(), values.end(), 0);
    // Steps through the keys in a scattered order, so that successive
    // searches take different paths.
    std::int32_t key = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(binary_search(values.data(), 0, size - 1, key));
        key = static_cast<std::int32_t>((static_cast<std::int64_t>(key) + 7919) % size);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_binary_search)->RangeMultiplier(8)->Range(16, 1 << 20)->Complexity(benchmark::oLogN);

// Calls that fibonacci(n) makes: 2 f(n) - 1, with f(0) = f(1) = 1.
double fibonacci_calls(std::int64_t n)
{
    double current = 1;
    double previous = 1;
    for (std::int64_t i = 1; i < n; ++i) {
        const double next = current + previous;
        previous = current;
        current = next;
    }
    return 2 * current - 1;
}

void BM_fibonacci(benchmark::State& state)
{
    const auto n = static_cast<std::int32_t>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(fibonacci(n));
    }
    state.SetComplexityN(state.range(0));
    state.counters["calls"] = benchmark::Counter(fibonacci_calls(state.range(0)),
                                                 benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_fibonacci)->DenseRange(10, 30, 4)->Complexity([](benchmark::IterationCount n) {
    return fibonacci_calls(n);
});

// Rotates `n` bytes, cycling through every value, by every count from 0 to
// 8: the cost grows with the number of rotations and not with the count.
void BM_rotate_left(benchmark::State& state)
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
BENCHMARK(BM_rotate_left)->RangeMultiplier(4)->Range(256, 1 << 16)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
