#pragma once

#include <cstdio>
#include <memory>

// Closes a C stream with std::fclose.
struct FileCloser {
    void operator()(std::FILE* file) const
    {
        std::fclose(file);
    }
};

// A C stream that is closed when it goes out of scope, on every way out of a
// function, unless release() hands it on first.
using OwnedFile = std::unique_ptr<std::FILE, FileCloser>;
