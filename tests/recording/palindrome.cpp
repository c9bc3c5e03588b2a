// Whether a text is a palindrome, on the indices of its two ends: a fixture
// of the tests that check the recorder's frames against gdb's own.
#include <cstddef>
#include <cstdio>
#include <string>

// Whether text[low..high] reads the same both ways. Base case: at most one
// character. Precondition: high < text.size().
bool is_palindrome(const std::string& text, std::size_t low, std::size_t high)
{
    if (low >= high) {
        return true;
    }
    if (text[low] != text[high]) {
        return false;
    }
    return is_palindrome(text, low + 1, high - 1);
}

int main()
{
    const std::string words[] = {"level", "lever"};
    for (const std::string& word : words) {
        std::printf("%s %d\n", word.c_str(), is_palindrome(word, 0, word.size() - 1));
    }
}
