#pragma once

// Counts the bytes that operator new hands out while GCounting is set: the memory benchmarks
// measure what a structure costs by the allocator's own account. Link AllocCounter.cpp once a
// program.

#include <atomic>
#include <cstddef>

extern std::atomic<bool> GCounting;
extern std::atomic<size_t> GBytes;
