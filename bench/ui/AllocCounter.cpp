/*
 * Replaces the global operator new and both forms of operator delete with malloc and free, adding
 * each requested size to GBytes while GCounting is set.
 */
#include "AllocCounter.h"

#include <cstdlib>
#include <new>

std::atomic<bool> GCounting{false};
std::atomic<size_t> GBytes{0};

void* operator new(size_t ASize) {
    if (GCounting.load(std::memory_order_relaxed))
        GBytes.fetch_add(ASize, std::memory_order_relaxed);
    if (void* p = std::malloc(ASize ? ASize : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* APtr) noexcept {
    std::free(APtr);
}
void operator delete(void* APtr, size_t) noexcept {
    std::free(APtr);
}
