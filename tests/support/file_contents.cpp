#include "file_contents.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

std::FILE* open_temporary_file()
{
#ifdef _WIN32
    // The C runtime's tmpfile() makes its files in the root folder of the
    // drive, where a user may not write, and with names that processes
    // running side by side can both pick.
    char folder[MAX_PATH + 1];
    char path[MAX_PATH + 1];
    if (GetTempPathA(sizeof folder, folder) == 0 || GetTempFileNameA(folder, "rd", 0, path) == 0) {
        return nullptr;
    }
    return std::fopen(path, "w+bD");
#else
    return std::tmpfile();
#endif
}

std::string read_and_close(std::FILE* file)
{
    std::rewind(file);
    std::string bytes;
    char block[256];
    for (std::size_t count; (count = std::fread(block, 1, sizeof block, file)) > 0;) {
        bytes.append(block, count);
    }
    std::fclose(file);
    return bytes;
}
