// Access to memory outside the program's segment. FS carries the foreign
// segment: compiled code never uses FS, while it relies on ES = DS for its
// string instructions.
#include <dos.h>

extern "C" {

QVN_RESIDENT uint16_t data_segment(void) {
  uint16_t ds;
  __asm__("movw %%ds, %0" : "=r"(ds));
  return ds;
}

QVN_RESIDENT struct FarPtr far_of(const void* near_address) {
  return far_ptr(data_segment(), (uint16_t)(uintptr_t)near_address);
}

QVN_RESIDENT uint8_t peekb(uint16_t segment, uint16_t offset) {
  uint8_t v;
  __asm__ volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0" : "=q"(v) : "r"(segment), "r"((uint32_t)offset) : "memory");
  return v;
}

QVN_RESIDENT uint16_t peekw(uint16_t segment, uint16_t offset) {
  uint16_t v;
  __asm__ volatile("movw %w1, %%fs\n\tmovw %%fs:(%2), %0" : "=r"(v) : "r"(segment), "r"((uint32_t)offset) : "memory");
  return v;
}

QVN_RESIDENT void pokeb(uint16_t segment, uint16_t offset, uint8_t value) {
  __asm__ volatile("movw %w0, %%fs\n\tmovb %2, %%fs:(%1)"
                   :
                   : "r"(segment), "r"((uint32_t)offset), "q"(value)
                   : "memory");
}

QVN_RESIDENT void pokew(uint16_t segment, uint16_t offset, uint16_t value) {
  __asm__ volatile("movw %w0, %%fs\n\tmovw %2, %%fs:(%1)"
                   :
                   : "r"(segment), "r"((uint32_t)offset), "r"(value)
                   : "memory");
}

// Copies with DS:SI -> ES:DI, backwards when the regions overlap that way
// (compared as linear addresses).
QVN_RESIDENT void far_copy(uint16_t dest_segment, uint16_t dest_offset, uint16_t source_segment, uint16_t source_offset,
                           uint16_t count) {
  if (!count) return;
  uint32_t dest = ((uint32_t)dest_segment << 4) + dest_offset;
  uint32_t source = ((uint32_t)source_segment << 4) + source_offset;
  uint32_t si = source_offset, di = dest_offset, cx = count;
  if (dest > source && dest < source + count) {
    si += count - 1;
    di += count - 1;
    __asm__ volatile(
        "pushw %%ds\n\tpushw %%es\n\t"
        "movw %w3, %%ds\n\tmovw %w4, %%es\n\t"
        "std\n\trep movsb\n\tcld\n\t"
        "popw %%es\n\tpopw %%ds"
        : "+S"(si), "+D"(di), "+c"(cx)
        : "r"(source_segment), "r"(dest_segment)
        : "memory");
  } else {
    // Four bytes a step, then the rest.
    uint32_t rest = cx & 3;
    cx >>= 2;
    __asm__ volatile(
        "pushw %%ds\n\tpushw %%es\n\t"
        "movw %w3, %%ds\n\tmovw %w4, %%es\n\t"
        "rep movsl\n\tmovl %5, %%ecx\n\trep movsb\n\t"
        "popw %%es\n\tpopw %%ds"
        : "+S"(si), "+D"(di), "+c"(cx)
        : "r"(source_segment), "r"(dest_segment), "r"(rest)
        : "memory");
  }
}

QVN_RESIDENT void far_fill(uint16_t segment, uint16_t offset, uint8_t value, uint16_t count) {
  uint32_t di = offset, cx = count;
  __asm__ volatile("pushw %%es\n\tmovw %w2, %%es\n\trep stosb\n\tpopw %%es"
                   : "+D"(di), "+c"(cx)
                   : "r"(segment), "a"(value)
                   : "memory");
}
}
