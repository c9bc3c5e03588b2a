// A learner's program for the tests of the frames' states
// (tests/recording/frame_recording_test.sh, tests/frame_page_test.py): a std::string
// and a std::vector that change between calls, locals declared after the
// recursive call, and a recursive call whose result is unused, which
// returns to the first address of a line holding a return.
#include <string>
#include <vector>
int walk(int n, std::vector<int>& seen)
{
    std::string label(n, 'x');
    seen.push_back(n);
    if (n == 0) {
        return 0;
    }
    int below = walk(n - 1, seen);
    std::vector<int> copy = seen;
    copy.push_back(below);
    label += "y";
    return below + static_cast<int>(copy.size());
}
void walk_back(int n, std::string& trail)
{
    trail += 'b';
    if (n == 0) {
        return;
    }
    walk_back(n - 1, trail);
    return;
}
int main()
{
    std::vector<int> seen;
    walk(3, seen);
    std::string trail;
    walk_back(2, trail);
}
