// A missed base case, the fault learners make most: adds 5 + 3 + 1 in steps
// of two and should stop at 0, but from 5 it goes 3, 1, -1, -3, ..., stepping
// over 0, one call deeper each time, until the stack runs out.
#include <cstdio>

// Base case: n is 0, which an odd n never reaches.
// Recursive step: n plus the sum of n - 2, n - 4, ... down to 0.
long sum_by_twos(int n) {
    if (n == 0) return 0;
    return n + sum_by_twos(n - 2);
}

int main() {
    std::printf("adding 5 + 3 + 1 ...\n");
    std::printf("%ld\n", sum_by_twos(5));  // never written
}
