// Counts the nodes of a tree, but tests for a leaf where it should test for
// a null pointer: a node with one child calls it on the missing one, and
// follows a null pointer. A fixture of the tests of a run that a signal
// ends.
#include <cstdio>

struct Node {
    int key;
    Node* left;
    Node* right;
};

// The number of nodes of the tree root. Its base case should be an empty
// tree; a leaf instead leaves out the null children of a node with one.
int count_nodes(const Node* root)
{
    if (root->left == nullptr && root->right == nullptr) {
        return 1;
    }
    return 1 + count_nodes(root->left) + count_nodes(root->right);
}

int main()
{
    Node leaf{2, nullptr, nullptr};
    Node root{1, &leaf, nullptr};
    std::printf("%d\n", count_nodes(&root));
}
