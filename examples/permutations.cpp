// Backtracking: writes every arrangement of the characters of TEXT, one a
// line, each once. They come in the order the characters stand in TEXT:
// first those that start with its first character, among them first those
// that go on with its second, and so on (abc gives abc, acb, bac, bca, cab,
// cba). A character that occurs more than once gives each arrangement once
// (aab gives aab, aba, baa). A character is a byte.
//
// Usage: recursion_permutations TEXT   (1 to 8 characters)
// Arguments: abc

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* program_name = "recursion_permutations";
// 8 distinct characters make 40,320 arrangements.
constexpr std::size_t max_length = 8;

// Writes every arrangement that starts with `prefix` and goes on with the
// characters of `text` not yet `used`. Tries each of them in turn as the
// next character: takes it, arranges the rest, and puts it back.
// Base case: every character is used; `prefix` is a whole arrangement.
// Precondition: `used` has one flag for each character of `text`, and
// `prefix` holds the used characters.
void arrange(const std::string& text, std::vector<bool>& used, std::string& prefix)
{
    if (prefix.size() == text.size()) {
        std::printf("%s\n", prefix.c_str());
        return;
    }
    // The characters tried next already: an equal one would only repeat
    // their arrangements.
    std::string tried;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (used[i] || tried.find(text[i]) != std::string::npos) {
            continue;
        }
        tried.push_back(text[i]);
        used[i] = true;
        prefix.push_back(text[i]);
        arrange(text, used, prefix);
        prefix.pop_back();
        used[i] = false;
    }
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 2 || std::strlen(argv[1]) == 0 || std::strlen(argv[1]) > max_length) {
        std::fprintf(stderr, "%s: expects one argument, a text of 1 to %zu characters\n",
                     program_name, max_length);
        return 2;
    }
    const std::string text = argv[1];
    std::vector<bool> used(text.size(), false);
    std::string prefix;
    arrange(text, used, prefix);
    // The output is right only if all of it was written: a write that
    // failed earlier leaves its error flag, closing catches a late failure.
    const bool write_failed = std::ferror(stdout) != 0;
    errno = 0;
    if (std::fclose(stdout) != 0 || write_failed) {
        std::fprintf(stderr, "%s: cannot write standard output: %s\n", program_name,
                     std::strerror(errno != 0 ? errno : EIO));
        return 1;
    }
    return 0;
}
