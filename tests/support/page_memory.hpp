#pragma once

#include <cstddef>

// Whole pages of memory straight from the operating system, for tests that
// need an inaccessible page or a huge array of which only a little is used.

// The size of one page.
std::size_t page_size();

// Maps `bytes` of zeroed, readable and writable memory whose pages take
// memory only once they are touched. Returns null on failure.
void* map_pages(std::size_t bytes);

// Makes `bytes` from `start`, a page boundary, inaccessible: any read there
// crashes the process. Returns false on failure.
bool make_inaccessible(void* start, std::size_t bytes);

// Gives back what map_pages returned.
void unmap_pages(void* start, std::size_t bytes);
