// Towers of Hanoi that writes each move as it makes it: a fixture of the
// tests of --memo, which must refuse a run whose calls write.
#include <cstdio>

int moves = 0;

// Moves n discs from `from` to `to` by way of `via`, writing each move.
// Base case: no disc, nothing to move.
void hanoi(int n, char from, char to, char via)
{
    if (n == 0) {
        return;
    }
    hanoi(n - 1, from, via, to);
    std::printf("%c -> %c\n", from, to);
    moves++;
    hanoi(n - 1, via, to, from);
}

int main()
{
    hanoi(3, 'A', 'C', 'B');
    std::printf("%d moves\n", moves);
}
