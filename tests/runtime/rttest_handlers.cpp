// Interrupt vectors, C++ interrupt handlers (entered on this program's stack
// and on a foreign one), and a timer handler chained to INT 1Ch.
#include <dos.h>
#include <string.h>

#include "tests/runtime/rttest.h"

namespace {

const uint8_t spare_vector = 0x60;
const uint8_t handler_vector = 0x62;
const uint8_t timer_vector = 0x1C;

// ---- a handler that answers in registers and calls DOS itself ----

uint16_t seen_ss;
uint16_t seen_ds;
uint16_t dos_major_inside;

void answer(InterruptFrame* f) {
  uint16_t ss;
  __asm__("movw %%ss, %0" : "=r"(ss));
  seen_ss = ss;
  seen_ds = data_segment();
  f->ax = (uint16_t)(f->bx + f->cx);
  f->edx = f->edx ^ 0xFFFF0000u;
  f->di = f->ds;
  f->flags |= FLAG_CARRY;
  dos_major_inside = (uint16_t)(dos_version() >> 8);
}
DOS_INTERRUPT_HANDLER(answer_entry, answer, 1024);

struct Registers {
  uint32_t eax, ebx, ecx, edx, edi;
  uint16_t flags;
};

}  // namespace

// What the INT 62h calls below load and give back; the assembly reaches
// them by name.
extern "C" {
uint32_t rttest_eax, rttest_ebx, rttest_ecx, rttest_edx, rttest_edi;
uint16_t rttest_flags, rttest_ds, rttest_stack, rttest_saved_ss, rttest_saved_sp;
}

namespace {

void load_inputs(uint16_t ds_value, uint16_t stack_segment) {
  rttest_eax = 0;
  rttest_ebx = 0x1200;
  rttest_ecx = 0x0034;
  rttest_edx = 0x00015678;
  rttest_edi = 0;
  rttest_ds = ds_value;
  rttest_stack = stack_segment;
}

void take_outputs(Registers& r) {
  r.eax = rttest_eax;
  r.ebx = rttest_ebx;
  r.ecx = rttest_ecx;
  r.edx = rttest_edx;
  r.edi = rttest_edi;
  r.flags = rttest_flags;
}

// Issues INT 62h with BX, CX, EDX set and DS = ds_value.
void raise_handler(Registers& r, uint16_t ds_value) {
  load_inputs(ds_value, 0);
  __asm__ volatile(
      "pushal\n\t"
      "movl rttest_eax, %%eax\n\t"
      "movl rttest_ebx, %%ebx\n\t"
      "movl rttest_ecx, %%ecx\n\t"
      "movl rttest_edx, %%edx\n\t"
      "movl rttest_edi, %%edi\n\t"
      "pushw %%ds\n\t"
      "movw rttest_ds, %%ds\n\t"
      "int $0x62\n\t"
      "popw %%ds\n\t"
      "pushfw\n\t"
      "popw rttest_flags\n\t"
      "movl %%eax, rttest_eax\n\t"
      "movl %%ebx, rttest_ebx\n\t"
      "movl %%ecx, rttest_ecx\n\t"
      "movl %%edx, rttest_edx\n\t"
      "movl %%edi, rttest_edi\n\t"
      "popal"
      :
      :
      : "memory", "cc");
  take_outputs(r);
}

// The same with SS:SP in a block of DOS memory, as when a handler
// interrupts another program.
void raise_on_foreign_stack(Registers& r, uint16_t stack_segment) {
  load_inputs(data_segment(), stack_segment);
  __asm__ volatile(
      "pushal\n\t"
      "movl rttest_eax, %%eax\n\t"
      "movl rttest_ebx, %%ebx\n\t"
      "movl rttest_ecx, %%ecx\n\t"
      "movl rttest_edx, %%edx\n\t"
      "movl rttest_edi, %%edi\n\t"
      "movw %%ss, rttest_saved_ss\n\t"
      "movw %%sp, rttest_saved_sp\n\t"
      "cli\n\t"
      "movw rttest_stack, %%ss\n\t"
      "movl $0x200, %%esp\n\t"
      "sti\n\t"
      "int $0x62\n\t"
      "pushfw\n\t"
      "popw %%cs:rttest_flags\n\t"
      "cli\n\t"
      "movw %%cs:rttest_saved_ss, %%ss\n\t"
      "movzwl %%cs:rttest_saved_sp, %%esp\n\t"
      "sti\n\t"
      "movl %%eax, rttest_eax\n\t"
      "movl %%ebx, rttest_ebx\n\t"
      "movl %%ecx, rttest_ecx\n\t"
      "movl %%edx, rttest_edx\n\t"
      "movl %%edi, rttest_edi\n\t"
      "popal"
      :
      :
      : "memory", "cc");
  take_outputs(r);
}

void expect_answer(Check& c, const Registers& r, uint16_t ds_value) {
  EXPECT(c, (r.eax & 0xFFFF) == 0x1234);
  EXPECT(c, r.ebx == 0x1200 && r.ecx == 0x0034);
  EXPECT(c, r.edx == 0xFFFE5678u);
  EXPECT(c, r.edi == ds_value);
  EXPECT(c, (r.flags & FLAG_CARRY) != 0);
  EXPECT(c, seen_ds == data_segment() && seen_ss == data_segment());
  EXPECT(c, dos_major_inside >= 3);
}

void check_vectors() {
  Check c;
  begin_check(c, "get and set vector");
  FarPtr old = getvect(spare_vector);
  EXPECT(c, far_equal(old, ivt_vector(spare_vector)));
  setvect(spare_vector, far_ptr(0x1234, 0x5678));
  EXPECT(c, far_equal(getvect(spare_vector), far_ptr(0x1234, 0x5678)));
  EXPECT(c, peekw(0, spare_vector * 4) == 0x5678 && peekw(0, spare_vector * 4 + 2) == 0x1234);
  setvect(spare_vector, old);
  EXPECT(c, far_equal(getvect(spare_vector), old));
  end_check(c);
}

void check_handler() {
  FarPtr old = getvect(handler_vector);
  setvect(handler_vector, far_of(answer_entry));
  Check c;
  begin_check(c, "interrupt handler sees and sets registers");
  Registers r;
  seen_ss = seen_ds = dos_major_inside = 0;
  raise_handler(r, 0x4321);
  expect_answer(c, r, 0x4321);
  end_check(c);

  begin_check(c, "interrupt handler on a foreign stack");
  uint16_t stack_segment = dos_alloc(0x20, 0);
  EXPECT(c, stack_segment != 0);
  if (stack_segment) {
    far_fill(stack_segment, 0, 0, 0x200);
    seen_ss = seen_ds = dos_major_inside = 0;
    raise_on_foreign_stack(r, stack_segment);
    expect_answer(c, r, data_segment());
    // Only the interrupt frame and the entry's saves were pushed there.
    uint16_t touched = 0;
    for (uint16_t at = 0; at < 0x200; ++at)
      if (peekb(stack_segment, at)) touched = (uint16_t)(0x200 - at);
    EXPECT(c, touched > 0 && touched <= 48);
    dos_free(stack_segment);
  }
  end_check(c);

  begin_check(c, "call a vector as an interrupt and far");
  call_interrupt(far_of(answer_entry));
  EXPECT(c, seen_ds == data_segment() && dos_major_inside >= 3);
  InterruptFrame f;
  memset(&f, 0, sizeof f);
  f.bx = 0x0200;
  f.cx = 0x0005;
  f.edx = 0x12345678;
  f.ds = 0x1111;
  f.es = data_segment();
  chain_interrupt(far_of(answer_entry), &f);
  EXPECT(c, f.ax == 0x0205 && f.edx == 0xEDCB5678u && f.di == 0x1111 && (f.flags & FLAG_CARRY));
  EXPECT(c, f.ds == 0x1111 && f.bx == 0x0200);
  end_check(c);
  setvect(handler_vector, old);
}

// ---- a handler entered again while it is out of this program ----

const uint8_t foreign_vector = 0x63;
int nest_level;
bool nested_ran, canaries_intact, nested_on_own_segment;

// INT 63h stands for another program that the handler calls: it moves to a
// stack of its own (rttest_stack2) and there raises INT 62h, the handler's
// vector, once more.
extern "C" {
uint16_t rttest_stack2, rttest_outer_ss, rttest_outer_sp;
void rttest_foreign_program(void);
}
__asm__(
    ".pushsection .text.rttest_foreign_program,\"ax\",@progbits\n"
    "rttest_foreign_program:\n"
    "  movw %ss, %cs:rttest_outer_ss\n"
    "  movw %sp, %cs:rttest_outer_sp\n"
    "  movw %cs:rttest_stack2, %ss\n"
    "  movl $0x200, %esp\n"
    "  int $0x62\n"
    "  movw %cs:rttest_outer_ss, %ss\n"
    "  movzwl %cs:rttest_outer_sp, %esp\n"
    "  iretw\n"
    ".popsection\n");

void nest(InterruptFrame* f) {
  volatile uint32_t canary[24];
  for (int i = 0; i < 24; ++i) canary[i] = 0xC0DE0000u + (uint32_t)(nest_level * 100 + i);
  int level = ++nest_level;
  if (level == 1) {
    call_interrupt(ivt_vector(foreign_vector));
  } else {
    uint16_t ss;
    __asm__("movw %%ss, %0" : "=r"(ss));
    nested_ran = true;
    nested_on_own_segment = ss == data_segment();
  }
  for (int i = 0; i < 24; ++i)
    if (canary[i] != 0xC0DE0000u + (uint32_t)((level - 1) * 100 + i)) canaries_intact = false;
  --nest_level;
  f->ax = (uint16_t)(0x1234 + (level == 1 && nested_ran ? 0 : 1));
}
DOS_INTERRUPT_HANDLER(nest_entry, nest, 1024);

void check_nested_handler() {
  Check c;
  begin_check(c, "interrupt handler entered again from outside the program");
  FarPtr old_handler = getvect(handler_vector);
  FarPtr old_foreign = getvect(foreign_vector);
  setvect(handler_vector, far_of(nest_entry));
  setvect(foreign_vector, far_of(rttest_foreign_program));
  uint16_t stack1 = dos_alloc(0x20, 0);
  rttest_stack2 = dos_alloc(0x20, 0);
  EXPECT(c, stack1 && rttest_stack2);
  if (stack1 && rttest_stack2) {
    nested_ran = false;
    canaries_intact = true;
    nested_on_own_segment = false;
    Registers r;
    raise_on_foreign_stack(r, stack1);
    EXPECT(c, nested_ran && nested_on_own_segment);
    EXPECT(c, canaries_intact);
    EXPECT(c, (r.eax & 0xFFFF) == 0x1234 && r.ebx == 0x1200 && r.edx == 0x00015678);
    EXPECT(c, nest_level == 0);
  }
  if (stack1) dos_free(stack1);
  if (rttest_stack2) dos_free(rttest_stack2);
  setvect(handler_vector, old_handler);
  setvect(foreign_vector, old_foreign);
  end_check(c);
}

// ---- the timer ----

volatile uint16_t handler_ticks;
FarPtr previous_timer;

void on_timer(InterruptFrame*) {
  handler_ticks = (uint16_t)(handler_ticks + 1);
  call_interrupt(previous_timer);
}
DOS_INTERRUPT_HANDLER(timer_entry, on_timer, 512);

uint32_t bios_ticks() { return ((uint32_t)peekw(0x40, 0x6E) << 16) | peekw(0x40, 0x6C); }

}  // namespace

void check_vectors_and_handlers() {
  check_vectors();
  check_handler();
  check_nested_handler();
}

void check_timer() {
  Check c;
  begin_check(c, "timer handler counts ticks");
  previous_timer = getvect(timer_vector);
  handler_ticks = 0;
  setvect(timer_vector, far_of(timer_entry));
  uint32_t start = bios_ticks();
  // About a fifth of a second; the bound only stops a machine without a
  // running clock from hanging here.
  uint32_t spins = 0;
  while (bios_ticks() - start < 4 && ++spins < 20000000u) {
  }
  setvect(timer_vector, previous_timer);
  uint16_t counted = handler_ticks;
  EXPECT(c, bios_ticks() - start >= 4);
  EXPECT(c, counted >= 3 && counted <= 6);
  EXPECT(c, far_equal(getvect(timer_vector), previous_timer));
  end_check(c);
}
