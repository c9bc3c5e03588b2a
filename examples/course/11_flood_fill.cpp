// Flood fill: paints the region of '.' cells around a start cell with 'o', as
// a paint program's bucket does; the '#' cells are walls it stops at.
#include <cstdio>

const int ROWS = 5, COLUMNS = 8;
char grid[ROWS][COLUMNS + 1] = {
    "..#.....",
    ".##.###.",
    "#...#...",
    "..###.#.",
    "..#.....",
};

// Base case: the cell is off the grid, a wall or painted already: stop.
// Recursive step: paint the cell, then fill from each of its four neighbours.
void fill(int row, int column) {
    if (row < 0 || row >= ROWS || column < 0 || column >= COLUMNS) return;
    if (grid[row][column] != '.') return;
    grid[row][column] = 'o';
    fill(row - 1, column);
    fill(row + 1, column);
    fill(row, column - 1);
    fill(row, column + 1);
}

int main() {
    fill(2, 1);
    for (int row = 0; row < ROWS; row++) std::printf("%s\n", grid[row]);
}
