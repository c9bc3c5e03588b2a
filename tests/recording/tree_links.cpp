// A search tree built with a Node** that walks down to the link where a key
// belongs, as many courses write insertion, and counted recursively: a
// fixture of the tests that check the recorder's frames against gdb's own.
// The walking pointer points at main's root, then at a field of a node.
#include <cstdio>

struct Node {
    int key;
    Node* left;
    Node* right;
};

// Adds key to the tree that root leads to, where a search for it ends.
void insert(Node*& root, int key)
{
    Node** link = &root;
    while (*link != nullptr) {
        Node* node = *link;
        link = key < node->key ? &node->left : &node->right;
    }
    *link = new Node{key, nullptr, nullptr};
}

// The number of keys of the tree root. Base case: an empty tree.
int count(const Node* root)
{
    if (root == nullptr) {
        return 0;
    }
    return 1 + count(root->left) + count(root->right);
}

int main()
{
    Node* root = nullptr;
    const int keys[] = {5, 3, 8, 4};
    for (int key : keys) {
        insert(root, key);
    }
    std::printf("%d\n", count(root));
}
