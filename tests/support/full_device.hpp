#pragma once

#ifndef _WIN32
#include <unistd.h>
#endif

// The path of a device on which every write fails for want of space, or
// null where this system has none (Windows, or a system without /dev/full).
inline const char* full_device()
{
#ifdef _WIN32
    return nullptr;
#else
    return access("/dev/full", W_OK) == 0 ? "/dev/full" : nullptr;
#endif
}
