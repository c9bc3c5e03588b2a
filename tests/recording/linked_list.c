// A linked list of struct node, known by its tag alone, built, reversed,
// printed and freed by recursions, in C: a fixture of the tests that check
// the recorder's frames against gdb's own.
#include <stdio.h>
#include <stdlib.h>

struct node {
    int value;
    struct node *next;
};

// A list of the numbers from first to last, in order. Base case: first
// past last, the empty list.
struct node *build(int first, int last)
{
    if (first > last) {
        return NULL;
    }
    struct node *head = malloc(sizeof *head);
    head->value = first;
    head->next = build(first + 1, last);
    return head;
}

// Reverses the list that starts at head and returns its new first node.
// Base case: an empty list or a list of one node, the same reversed.
struct node *reverse(struct node *head)
{
    if (head == NULL || head->next == NULL) {
        return head;
    }
    struct node *rest = reverse(head->next);
    head->next->next = head;
    head->next = NULL;
    return rest;
}

// Writes the values from head on, then a newline. Base case: the end.
void print(const struct node *head)
{
    if (head == NULL) {
        putchar('\n');
        return;
    }
    printf("%d ", head->value);
    print(head->next);
}

// Gives back the nodes from head on, the last first. Base case: the end.
void free_list(struct node *head)
{
    if (head == NULL) {
        return;
    }
    free_list(head->next);
    free(head);
}

int main(void)
{
    struct node *list = build(1, 3);
    list = reverse(list);
    print(list);
    free_list(list);
    return 0;
}
