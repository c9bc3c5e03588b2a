/* Writes past the end of a local array: the stack is overwritten and the
   program crashes as it returns. */
#include <stdio.h>

void fill(int depth) {
    int cells[2];
    for (int i = 0; i < 40; i++) cells[i] = 0x40000 + i;
    if (depth > 0) fill(depth - 1);
    printf("%d\n", cells[0]);
}

int main(void) {
    fill(1);
    return 0;
}
