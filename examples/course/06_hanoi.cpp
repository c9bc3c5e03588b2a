// Towers of Hanoi: moves a tower of disks from peg A to peg C, one disk at a
// time, never a larger disk onto a smaller one, with peg B to help.
#include <cstdio>

int moves = 0;  // the moves made so far

// Moves the top n disks from peg from to peg to.
// Base case: no disk (n is 0), nothing to move.
// Recursive step: the n - 1 smaller disks onto via, disk n onto to, then the
// n - 1 smaller disks from via onto it.
void hanoi(int n, char from, char to, char via) {
    if (n == 0) return;
    hanoi(n - 1, from, via, to);
    std::printf("move disk %d from %c to %c\n", n, from, to);
    moves++;
    hanoi(n - 1, via, to, from);
}

int main() {
    hanoi(3, 'A', 'C', 'B');
    std::printf("%d moves\n", moves);
}
