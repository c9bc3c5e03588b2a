// A flood fill on a 2-D grid of characters, from a cell through its
// neighbours up, down, left and right: a fixture of the tests that check
// the recorder's frames against gdb's own. A step off the top or the left
// edge wraps round to a number past the grid's size.
#include <cstddef>
#include <cstdio>
#include <vector>

// Marks with 'o' the cell at row, column and every '.' cell joined to it.
// Base case: a cell off the grid or not '.', left as it is.
// The early returns stand on the lines of their conditions, as learners
// often write them (clang-format would break those lines).
// clang-format off
void fill(std::vector<std::vector<char>>& grid, std::size_t row, std::size_t column)
{
    if (row >= grid.size() || column >= grid[row].size()) return;
    if (grid[row][column] != '.') return;
    grid[row][column] = 'o';
    fill(grid, row + 1, column);
    fill(grid, row - 1, column);
    fill(grid, row, column + 1);
    fill(grid, row, column - 1);
}
// clang-format on

int main()
{
    std::vector<std::vector<char>> grid = {{'.', '.', '#'}, {'#', '.', '#'}, {'.', '#', '.'}};
    fill(grid, 0, 0);
    for (const auto& row : grid) {
        for (char cell : row) {
            std::printf("%c", cell);
        }
        std::printf("\n");
    }
}
