// A linked list reversed recursively: a fixture of the tests that check
// the recorder's frames against gdb's own.
#include <cstdio>

struct Node {
    int value;
    Node* next;
};

// Reverses the list that starts at head and returns its new first node.
// Base case: an empty list or a list of one node, the same reversed.
Node* reverse(Node* head)
{
    if (head == nullptr || head->next == nullptr) {
        return head;
    }
    Node* rest = reverse(head->next);
    head->next->next = head;
    head->next = nullptr;
    return rest;
}

int main()
{
    Node* list = nullptr;
    for (int value = 4; value >= 1; value--) {
        list = new Node{value, list};
    }
    for (Node* node = reverse(list); node != nullptr; node = node->next) {
        std::printf("%d ", node->value);
    }
    std::printf("\n");
}
