#pragma once
// The process's own memory. The allocator keeps what its threads freed for later use, in one
// arena per thread by default; the agent's call threads are many and short-lived, so it lets them
// share a few arenas, and hands freed memory back to the system once large work is done, so that
// an agent at rest stays small.

namespace tidora::ProcessMemory {

// Lets all threads share at most `arenas` allocator arenas (glibc: M_ARENA_MAX), so that memory
// freed by one call is reused by the next instead of staying in an arena of its own. Call it
// before the threads are started.
void limitArenas(int arenas);

// Gives the system back the freed memory the allocator holds (glibc: malloc_trim). Safe from any
// thread; takes a moment proportional to the memory held, little when there is little.
void returnFreedMemory();

}  // namespace tidora::ProcessMemory
