/* Goes down three calls, then jumps back to main with longjmp, past the
   returns of the calls: the recorder cannot follow the jump, so the run
   stops there. A fixture of tests/recording/unfollowable_test.sh. */
#include <setjmp.h>
#include <stdio.h>

static jmp_buf back;

void down(int n)
{
    if (n == 0) {
        longjmp(back, 1);
    }
    down(n - 1);
}

int main(void)
{
    if (setjmp(back) == 0) {
        down(2);
    } else {
        printf("back in main\n");
    }
    return 0;
}
