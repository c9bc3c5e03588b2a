// The paths from the top left corner of a grid to (row, col), moving down
// or right around the walls of a global grid that nothing writes: a
// fixture of the tests of --memo, whose repeated calls are answered from
// memory, as the grid they read never changes.
#include <cstdio>

int walls[3][4] = {{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}};

// The number of paths to (row, col). Base cases: a wall, none; the
// corner, one.
int paths(int row, int col)
{
    if (walls[row][col]) {
        return 0;
    }
    if (row == 0 && col == 0) {
        return 1;
    }
    return (row > 0 ? paths(row - 1, col) : 0) + (col > 0 ? paths(row, col - 1) : 0);
}

int main()
{
    std::printf("%d paths\n", paths(2, 3));
}
