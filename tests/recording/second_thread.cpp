// Computes a Fibonacci number, then starts a thread that computes another:
// the recorder follows one thread, so the run stops where the thread
// starts. A fixture of tests/recording/unfollowable_test.sh.
#include <cstdio>
#include <thread>

int fibonacci(int n) { return n < 2 ? n : fibonacci(n - 1) + fibonacci(n - 2); }

int main()
{
    int first = fibonacci(3);
    int second = 0;
    std::thread other([&second] { second = fibonacci(4); });
    other.join();
    std::printf("%d %d\n", first, second);
}
