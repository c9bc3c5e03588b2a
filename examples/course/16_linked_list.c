// A linked list of struct node in C: its sum by recursion, its nodes freed too.
#include <stdio.h>
#include <stdlib.h>

struct node { int value; struct node *next; };

// Base case: the empty list (NULL) sums to 0. Recursive step: first value + the rest's sum.
int sum(const struct node *list) {
    if (list == NULL) return 0;
    return list->value + sum(list->next);
}

// Base case: NULL, nothing to free. Recursive step: free the rest, then the first.
void free_list(struct node *list) {
    if (list == NULL) return;
    free_list(list->next);
    free(list);
}

int main(void) {
    struct node *list = NULL;
    for (int value = 40; value >= 10; value -= 10) {  // list: 10 20 30 40
        struct node *first = malloc(sizeof *first);
        if (first == NULL) return 1;
        *first = (struct node){value, list};
        list = first;
    }
    printf("sum = %d\n", sum(list));
    free_list(list);
}
