// N-queens on a 4 by 4 board, counting the solutions, with a loop in safe:
// a fixture of the tests that check the recorder's frames against gdb's
// own. columns[row] is the column of the queen on that row.
#include <cstddef>
#include <cstdio>
#include <vector>

// Whether a queen in column `column` of row `row` is attacked by none of
// the queens of the rows before it.
bool safe(const std::vector<int>& columns, std::size_t row, int column)
{
    for (std::size_t earlier = 0; earlier < row; earlier++) {
        int apart = static_cast<int>(row - earlier);
        if (columns[earlier] == column || columns[earlier] - column == apart ||
            column - columns[earlier] == apart) {
            return false;
        }
    }
    return true;
}

// The number of ways to place queens on the rows from `row` on, the rows
// before holding theirs. Base case: every row has its queen.
int place(std::vector<int>& columns, std::size_t row)
{
    if (row == columns.size()) {
        return 1;
    }
    int solutions = 0;
    for (int column = 0; column < static_cast<int>(columns.size()); column++) {
        if (safe(columns, row, column)) {
            columns[row] = column;
            solutions += place(columns, row + 1);
        }
    }
    return solutions;
}

int main()
{
    std::vector<int> columns(4, -1);
    std::printf("%d\n", place(columns, 0));
}
