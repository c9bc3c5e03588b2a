// Pointers as a first course uses them: an array walked by a pointer that
// moves along it, a list of nodes in main's own frame and on the heap, and
// counters, main's and a global, that the calls add to through a pointer;
// a fixture of the tests that check the recorder's frames against gdb's own.
#include <cstdio>

struct Node {
    int value;
    Node* next;
};

// The sum of the n numbers from values on. Base case: no numbers.
int sum(const int* values, int n)
{
    if (n == 0) {
        return 0;
    }
    return values[0] + sum(values + 1, n - 1);
}

// Adds the nodes from node on to *count. Base case: no node.
void count_nodes(const Node* node, int* count)
{
    if (node == nullptr) {
        return;
    }
    ++*count;
    count_nodes(node->next, count);
}

int* last_counter = nullptr;
int visits = 0;

// Adds n to *to, one at a time. Base case: nothing to add.
void add(int* to, int n)
{
    if (n == 0) {
        return;
    }
    ++*to;
    add(to, n - 1);
}

int main()
{
    add(&visits, 2);
    int values[] = {4, 8, 15};
    Node third{3, nullptr};
    Node second{2, &third};
    Node first{1, &second};
    Node* heap = new Node{7, new Node{9, nullptr}};
    int count = 0;
    last_counter = &count;
    std::printf("%d\n", sum(values, 3));
    count_nodes(&first, &count);
    count_nodes(heap, &count);
    std::printf("%d\n", count);
}
