#pragma once

#include <ctime>

// This thread's processor time in milliseconds. On a shared machine the wall clock also counts the time
// spent waiting for a core, which says nothing of the code measured.
inline double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}
