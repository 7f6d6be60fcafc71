// The tick timer: one down-counter that a hook on INT 08h (about 18.2 times a
// second) counts to zero, for every time-out of the modem code. The hook is
// in place only during a call and passes every tick on to the handler that
// owned INT 08h before.
#ifndef QVN_MODEM_TICK_TIMER_H
#define QVN_MODEM_TICK_TIMER_H

#include <stdint.h>

// 0: expired or not armed. A waiter arms it with one 16-bit store and polls.
extern volatile uint16_t tick_counter;

typedef void (*ExpiryCallback)();

// Installs the hook when it is not installed, and in every case makes
// callback (or none) the routine called on the tick that takes the counter
// from 1 to 0, inside the interrupt.
void tick_hook(ExpiryCallback callback);
// Puts the INT 08h vector back when the hook is installed; clears the callback.
void tick_unhook();
// seconds x 182 / 10 + 1, for 0 to 180 seconds: 10 s gives 183 ticks.
int16_t timeout_ticks(int16_t seconds);

#endif
