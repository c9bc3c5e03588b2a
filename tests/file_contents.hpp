#pragma once

#include <cstdio>
#include <string>

// Returns every byte of `file`, read from its start.
std::string read_from_start(std::FILE* file);
