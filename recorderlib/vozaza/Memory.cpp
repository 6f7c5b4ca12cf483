/*
 * Routes every library allocation, including IVOZazaOBJ objects, through malloc and free, so all
 * of it goes back through TDKFree.
 */
#include <cstdlib>
#include <new>

#include "VOZaza.h"

void* TDKMalloc(size_t size) { return std::malloc(size == 0 ? 1 : size); }

void TDKFree(void* memory) { std::free(memory); }

void* IVOZazaOBJ::operator new(size_t size) {
    void* memory = TDKMalloc(size);
    if (memory == nullptr) throw std::bad_alloc();
    return memory;
}

void IVOZazaOBJ::operator delete(void* memory) { TDKFree(memory); }

IVOZazaOBJ::~IVOZazaOBJ() = default;
