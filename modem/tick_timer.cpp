#include "modem/tick_timer.h"

#include <dos.h>

#include "shared/pc_facts.h"

// The previous handler runs inside this one and may use stack of its own.
enum { HANDLER_STACK = 512 };

volatile uint16_t tick_counter;
static ExpiryCallback expiry_callback;
// The INT 08h vector before the hook; 0:0 while the hook is not installed.
static FarPtr previous_timer_vector;

static bool hook_installed() { return previous_timer_vector.segment != 0 || previous_timer_vector.offset != 0; }

static void tick_interrupt(InterruptFrame*) {
  // The system's tick work (its clock, the end of interrupt) comes first.
  call_interrupt(previous_timer_vector);
  if (tick_counter != 0) {
    tick_counter = (uint16_t)(tick_counter - 1);
    if (tick_counter == 0 && expiry_callback) expiry_callback();
  }
}
DOS_INTERRUPT_HANDLER(tick_interrupt_entry, tick_interrupt, HANDLER_STACK);

void tick_hook(ExpiryCallback callback) {
  if (!hook_installed()) {
    previous_timer_vector = getvect(INT_TIMER);
    setvect(INT_TIMER, far_of(tick_interrupt_entry));
  }
  expiry_callback = callback;
}

void tick_unhook() {
  if (hook_installed()) {
    setvect(INT_TIMER, previous_timer_vector);
    previous_timer_vector = far_ptr(0, 0);
  }
  expiry_callback = 0;
}

int16_t timeout_ticks(int16_t seconds) { return (int16_t)((int16_t)(seconds * TIMER_TICKS_PER_10_SECONDS) / 10 + 1); }
