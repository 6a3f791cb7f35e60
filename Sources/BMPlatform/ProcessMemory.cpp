/*
 * Thin wrappers that pass the arena cap and trim requests straight to glibc's allocator.
 */
#include "BMPlatform/ProcessMemory.h"

#include <malloc.h>

namespace tidora::ProcessMemory {

void limitArenas(int arenas) { ::mallopt(M_ARENA_MAX, arenas); }

void returnFreedMemory() { ::malloc_trim(0); }

}  // namespace tidora::ProcessMemory
