// N-queens: the ways to put N queens on an N x N board, none attacking another.
#include <cstdio>
#include <cstdlib>

const int N = 4;
int column_of[N];  // the board: column_of[row] is the column of that row's queen

bool safe(int row, int column) {  // from the queens on the rows above
    for (int above = 0; above < row; above++)
        if (column_of[above] == column || std::abs(column_of[above] - column) == row - above)
            return false;
    return true;
}

// Base case: row is N, all N queens are placed: that is one way.
// Recursive step: put row's queen in each safe column in turn, place the rest.
int place(int row) {
    if (row == N) return 1;
    int ways = 0;
    for (int column = 0; column < N; column++) {
        if (!safe(row, column)) continue;
        column_of[row] = column;
        ways += place(row + 1);
    }
    return ways;
}

int main() {
    std::printf("%d queens: %d ways\n", N, place(0));
}
