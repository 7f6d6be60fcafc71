// What compiled C++ expects of its runtime: destructors of static objects
// (run by exit, like atexit handlers), and operator new and delete on the
// heap. new gives nullptr when the heap is full: there are no exceptions.
#include <stddef.h>
#include <stdlib.h>

namespace {

struct Destructor {
  void (*function)(void*);
  void* object;
};
const int max_destructors = 16;
Destructor destructors[max_destructors];
int destructor_count;

void run_destructors() {
  while (destructor_count > 0) {
    Destructor& d = destructors[--destructor_count];
    d.function(d.object);
  }
}

}  // namespace

extern "C" {

void* __dso_handle = &__dso_handle;

int __cxa_atexit(void (*function)(void*), void* object, void*) {
  if (destructor_count == max_destructors) return -1;
  if (destructor_count == 0) atexit(run_destructors);
  destructors[destructor_count].function = function;
  destructors[destructor_count].object = object;
  ++destructor_count;
  return 0;
}

void __cxa_pure_virtual() { _exit(255); }
}

void* operator new(size_t size) { return malloc(size); }
void* operator new[](size_t size) { return malloc(size); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
