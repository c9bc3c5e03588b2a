// N-queens on a global board: safe(row, col) reads the board, which solve
// changes between two calls of safe with the same arguments. A fixture of
// the tests of --memo, which must refuse to remember safe's results.
#include <cstdio>

const int N = 4;
int board[N][N];

// Whether a queen at (row, col) is attacked by one on an earlier row.
// Base case: none, once every earlier row has been looked at.
bool safe(int row, int col)
{
    for (int r = 0; r < row; r++) {
        for (int c = 0; c < N; c++) {
            if (board[r][c] && (c == col || r - c == row - col || r + c == row + col)) {
                return false;
            }
        }
    }
    return true;
}

// The number of ways to finish the board from row on. Base case: a row
// past the last, one way.
int solve(int row)
{
    if (row == N) {
        return 1;
    }
    int ways = 0;
    for (int col = 0; col < N; col++) {
        if (safe(row, col)) {
            board[row][col] = 1;
            ways += solve(row + 1);
            board[row][col] = 0;
        }
    }
    return ways;
}

int main()
{
    std::printf("%d solutions\n", solve(0));
}
