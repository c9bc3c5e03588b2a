// A recursive sum over an array that malloc hands out, without a cast, and
// that a recursion fills, in C: a fixture of the tests that check the
// recorder's frames against gdb's own.
#include <stdio.h>
#include <stdlib.h>

// Fills values[from] up to values[n - 1] with the squares of their
// indices, writing a dot for each. Base case: nothing left to fill.
void fill(int *values, int from, int n)
{
    if (from == n) {
        return;
    }
    values[from] = from * from;
    putchar('.');
    fill(values, from + 1, n);
}

// The sum of the n numbers from values on. Base case: no numbers.
int sum(const int *values, int n)
{
    if (n == 0) {
        return 0;
    }
    return values[0] + sum(values + 1, n - 1);
}

int main(void)
{
    int n = 4;
    int *values = malloc(n * sizeof *values);
    if (values == NULL) {
        return 1;
    }
    fill(values, 0, n);
    puts("");
    printf("%d\n", sum(values, n));
    free(values);
    return 0;
}
