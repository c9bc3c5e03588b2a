/*
 * Rewinds a stream and gathers its bytes in blocks until a read yields none.
 */
#include "file_contents.hpp"

std::string read_from_start(std::FILE* file)
{
    std::rewind(file);
    std::string bytes;
    char block[256];
    for (std::size_t count; (count = std::fread(block, 1, sizeof block, file)) > 0;) {
        bytes.append(block, count);
    }
    return bytes;
}
