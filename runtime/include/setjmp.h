// setjmp and longjmp for the tiny model: the saved state is the callee-saved
// registers, the stack pointer and the return address (all near: CS and SS
// never change inside a program).
#ifndef QVN_RT_SETJMP_H
#define QVN_RT_SETJMP_H

#include <stdint.h>

typedef uint32_t jmp_buf[6];

#ifdef __cplusplus
extern "C" {
#endif
int setjmp(jmp_buf env) __attribute__((returns_twice));
// Goes back into the setjmp that filled env, which then gives value (1 when
// value is 0). The function that called setjmp must still be running.
[[noreturn]] void longjmp(jmp_buf env, int value);
#ifdef __cplusplus
}
#endif

#endif
