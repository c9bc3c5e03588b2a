// A binary search tree: keys smaller than a node's go on its left, others right.
#include <cstdio>

struct Node { int key; Node *left, *right; };

// Base case: an empty tree (nullptr) becomes a new node holding key.
// Recursive step: insert key into the left subtree if smaller, else the right.
Node* insert(Node* tree, int key) {
    if (tree == nullptr) return new Node{key, nullptr, nullptr};
    if (key < tree->key) tree->left = insert(tree->left, key);
    else tree->right = insert(tree->right, key);
    return tree;
}

// Writes the keys in order, then deletes the nodes. Base case: an empty tree.
// Recursive step: the left subtree, this node's key, the right subtree.
void print_and_delete(Node* tree) {
    if (tree == nullptr) return;
    print_and_delete(tree->left);
    std::printf("%d\n", tree->key);
    print_and_delete(tree->right);
    delete tree;
}

int main() {
    int keys[] = {50, 30, 70, 20, 40, 60, 80};
    Node* tree = nullptr;
    for (int key : keys) tree = insert(tree, key);
    print_and_delete(tree);
}
