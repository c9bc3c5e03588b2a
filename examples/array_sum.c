// Adds up an array recursively, in C: fills an array from malloc with the
// numbers 1 to N and writes their sum, N (N + 1) / 2.
//
// Usage: tools/trace_calls.sh --source examples/array_sum.c N   (N from 1 to 1000)
// Arguments: 5

#include <stdio.h>
#include <stdlib.h>

// The sum of the first n numbers of values (n >= 0). Base case: no number
// is left, and the sum is 0; otherwise the last one and the sum of the rest.
long sum(const int *values, int n)
{
    if (n == 0) return 0;
    return values[n - 1] + sum(values, n - 1);
}

int main(int argc, char **argv)
{
    int n = argc > 1 ? atoi(argv[1]) : 0;
    if (n < 1 || n > 1000) {
        fprintf(stderr, "usage: array_sum N (N from 1 to 1000)\n");
        return 2;
    }
    int *values = malloc((size_t)n * sizeof *values);
    if (values == NULL) {
        fprintf(stderr, "array_sum: no memory for %d numbers\n", n);
        return 1;
    }
    for (int i = 0; i < n; i++) values[i] = i + 1;
    printf("%ld\n", sum(values, n));
    free(values);
    return 0;
}
