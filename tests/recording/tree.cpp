// A binary search tree of Node* built with new: insert, an in-order walk
// and the height, a fixture of the tests that check the recorder's frames
// against gdb's own.
#include <algorithm>
#include <cstdio>
#include <vector>

struct Node {
    int key;
    Node* left;
    Node* right;
};

// The tree root with key added where a search for it ends; returns the new
// root. Base case: an empty tree, which becomes one new node.
Node* insert(Node* root, int key)
{
    if (root == nullptr) {
        return new Node{key, nullptr, nullptr};
    }
    if (key < root->key) {
        root->left = insert(root->left, key);
    } else {
        root->right = insert(root->right, key);
    }
    return root;
}

// Appends the keys of the tree root to keys in ascending order. Base
// case: an empty tree.
// The early return stands on the line of its condition, as learners often
// write it (clang-format would break that line).
// clang-format off
void in_order(const Node* root, std::vector<int>& keys)
{
    if (root == nullptr) return;
    in_order(root->left, keys);
    keys.push_back(root->key);
    in_order(root->right, keys);
}
// clang-format on

// The number of nodes on the longest path down from root. Base case: an
// empty tree, of height 0.
int height(const Node* root)
{
    if (root == nullptr) {
        return 0;
    }
    int left = height(root->left);
    int right = height(root->right);
    return 1 + std::max(left, right);
}

int main()
{
    Node* root = nullptr;
    for (int key : {5, 3, 8, 4}) {
        root = insert(root, key);
    }
    std::vector<int> keys;
    in_order(root, keys);
    for (int key : keys) {
        std::printf("%d ", key);
    }
    std::printf("\nheight %d\n", height(root));
}
