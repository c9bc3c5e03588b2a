// A linked list reversed by recursion: the rest of the list is reversed
// first, then the first node goes at its end.
#include <cstdio>

struct Node { int value; Node* next; };

// Returns the first node of the reversed list.
// Base case: a list of one node or none is its own reverse.
// Recursive step: reverse the rest, then put the first node after its last.
Node* reverse(Node* list) {
    if (list == nullptr || list->next == nullptr) return list;
    Node* reversed = reverse(list->next);
    list->next->next = list;
    list->next = nullptr;
    return reversed;
}

int main() {
    Node* list = nullptr;
    for (int value = 5; value >= 1; value--) list = new Node{value, list};  // 1 2 3 4 5
    list = reverse(list);
    while (list != nullptr) {
        std::printf("%d ", list->value);
        Node* next = list->next;
        delete list;
        list = next;
    }
    std::printf("\n");
}
