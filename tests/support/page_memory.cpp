/*
 * Hands out, protects and takes back whole pages through the system's own calls, keeping no state,
 * so the caller must hold on to the start address and size.
 */
#include "page_memory.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

std::size_t page_size()
{
#ifdef _WIN32
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
}

void* map_pages(std::size_t bytes)
{
#ifdef _WIN32
    // Committed pages take memory only once they are touched.
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
#else
    void* start = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // mmap signals failure with MAP_FAILED, which is not null, so it is translated here.
    return start == MAP_FAILED ? nullptr : start;
#endif
}

bool make_inaccessible(void* start, std::size_t bytes)
{
#ifdef _WIN32
    DWORD old_protection = 0;
    return VirtualProtect(start, bytes, PAGE_NOACCESS, &old_protection) != 0;
#else
    return mprotect(start, bytes, PROT_NONE) == 0;
#endif
}

void unmap_pages(void* start, std::size_t bytes)
{
#ifdef _WIN32
    static_cast<void>(bytes);
    // MEM_RELEASE requires a size of zero and frees the whole region.
    VirtualFree(start, 0, MEM_RELEASE);
#else
    munmap(start, bytes);
#endif
}
