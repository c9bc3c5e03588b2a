// C that C++ refuses: designated initialisers of an array and of a struct
// out of order, restrict pointers, _Bool, and variables named new and
// class; a fixture of the tests that check the recorder's frames against
// gdb's own.
#include <stdio.h>

struct point {
    int x;
    int y;
};

// Copies the n numbers from from to to, the last first. Base case: none
// to copy.
void copy(int *restrict to, const int *restrict from, int n)
{
    if (n == 0) {
        return;
    }
    to[n - 1] = from[n - 1];
    copy(to, from, n - 1);
}

// Whether the n numbers from values on are all even. Base case: none,
// all even.
_Bool all_even(const int *values, int n)
{
    if (n == 0) {
        return 1;
    }
    _Bool class = values[0] % 2 == 0;
    return class && all_even(values + 1, n - 1);
}

// The point from moved steps times by (1, 2). Base case: no step.
struct point walk(struct point from, int steps)
{
    if (steps == 0) {
        return from;
    }
    struct point new = {.y = from.y + 2, .x = from.x + 1};
    return walk(new, steps - 1);
}

int main(void)
{
    int old[4] = {[3] = 8, [0] = 2, [1] = 4};
    int new[4];
    copy(new, old, 4);
    struct point start = {.x = 1};
    struct point end = walk(start, 2);
    printf("%d %d\n", all_even(old, 4), end.x + end.y);
    return 0;
}
