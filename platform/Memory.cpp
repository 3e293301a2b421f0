#include "platform/Memory.h"

#include <malloc.h>

void KeepPictureBuffersInHeap()
{
    // Buffers up to 32 MB come from the heap, and up to 256 MB of freed heap
    // stays with the process.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
}
