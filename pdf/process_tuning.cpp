#include "pdf/process_tuning.h"

#include <csignal>
#include <cstdlib>  // defines __GLIBC__ where it applies

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void tuneProcess() {
#ifdef SIGXFSZ
    // A file that grows beyond the system's size limit would end the program without a word;
    // ignored, the write fails instead, and the user reads why.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
#if defined(__GLIBC__)
    // A split allocates and frees the same few megabytes for every page. By default glibc
    // gives freed memory at the top of the heap back to the system at once and then has
    // it faulted in again for the next page, which costs more time than the page's work.
    // Keep a working reserve instead, and serve large blocks from the heap as well.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_TOP_PAD, 1 << 20);
#endif
}
