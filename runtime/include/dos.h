/* The DOS and PC part of the runtime: BIOS and DOS calls, far memory, ports,
   interrupt vectors and handlers, programs (EXEC, terminate and stay
   resident) and DOS memory blocks.

   Programs are .COM images in the tiny model: CS = DS = ES = SS = the PSP
   segment, and a near pointer is an offset in that segment (its high 16 bits
   are 0). The code needs a 386: it uses 32-bit registers. */
#ifndef QVN_RT_DOS_H
#define QVN_RT_DOS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- The resident part ------------------------------------------------

   Image layout: at 100h a jump to the start-up code, then the resident part
   (every section named .resident.*), then everything else. A program that
   stays resident keeps only PSP and resident part: dos_keep(code,
   resident_paragraphs()).

   QVN_RESIDENT puts a function there, QVN_RESIDENT_DATA a variable,
   QVN_RESIDENT_CONST a constant. Everything a resident function calls or
   reads must be resident too. The compiler still places string literals
   and switch jump tables of such a function into ordinary read-only data,
   which is dropped: resident functions must not use them. Safer for whole
   modules: every section of an object file whose source name contains
   "resident" (loader/resident_kernel.cpp) goes into the resident part too,
   literals and tables included.
   These runtime functions are always resident: memcpy, memmove, memset,
   memcmp, strlen; int86, int86x, segread; far memory (data_segment to
   far_fill); ports and the interrupt flag; getvect, setvect, ivt_vector;
   the handler entries, call_interrupt, chain_interrupt, far_call;
   psp_segment, dos_version, dos_get_psp, dos_set_psp, dos_get_dta,
   dos_set_dta, dos_get_break, dos_set_break. The rest (printf, files, malloc, exit, ...) is not. */
#define QVN_RESIDENT __attribute__((section(".resident.text"), noinline))
#define QVN_RESIDENT_DATA __attribute__((section(".resident.data")))
#define QVN_RESIDENT_CONST __attribute__((section(".resident.rodata")))

/* Link-script symbols (use their addresses): the end of the resident part
   (paragraph aligned), of the image's data (BSS included), of the heap and
   of the stack (the stack's top, where SP starts). */
extern char __resident_end[];
extern char __bss_end[];
extern char __heap_end[];
extern char __stack_top[];

/* Paragraphs from the PSP up to the end of the resident part: DX for INT
   21h function 31h. */
uint16_t resident_paragraphs(void);

/* ---- Register block and interrupt calls -------------------------------*/

struct WORDREGS {
  uint16_t ax, bx, cx, dx, si, di, cflag, flags;
};
struct BYTEREGS {
  uint8_t al, ah, bl, bh, cl, ch, dl, dh;
};
/* The 16-bit registers of a call. cflag is 1 when the call returned with
   the carry flag set, else 0; flags is the whole flags word it returned. */
union REGS {
  struct WORDREGS x;
  struct BYTEREGS h;
};
/* Segment registers for int86x; cs and ss are only read back. */
struct SREGS {
  uint16_t es, cs, ss, ds;
};

/* Calls interrupt n as INT n does (flags pushed, IF and TF cleared, far call
   through the vector in the interrupt vector table) with the registers in
   `in` (DS and ES: the program's segment), and writes the registers it
   returned to `out` (in and out may be the same). Gives out->x.ax.
   Safe in interrupt handlers: it keeps no state of its own. */
int int86(int n, const union REGS* in, union REGS* out);
/* The same with DS and ES loaded from seg; seg receives the DS and ES that
   the interrupt returned. */
int int86x(int n, const union REGS* in, union REGS* out, struct SREGS* seg);
/* The segment registers now: cs, ds, es, ss (all the PSP in a .COM). */
void segread(struct SREGS* seg);

/* ---- Far memory --------------------------------------------------------*/

/* A real-mode far address; the layout is that of an interrupt vector
   (offset first). */
struct FarPtr {
  uint16_t offset;
  uint16_t segment;
};

static inline struct FarPtr far_ptr(uint16_t segment, uint16_t offset) {
  struct FarPtr p;
  p.offset = offset;
  p.segment = segment;
  return p;
}
static inline uint32_t far_linear(struct FarPtr p) { return ((uint32_t)p.segment << 4) + p.offset; }
static inline int far_equal(struct FarPtr a, struct FarPtr b) { return a.offset == b.offset && a.segment == b.segment; }

/* The program's segment: CS = DS = SS (and the PSP). */
uint16_t data_segment(void);
/* The far address of a near object or function of this program. */
struct FarPtr far_of(const void* near_address);

uint8_t peekb(uint16_t segment, uint16_t offset);
uint16_t peekw(uint16_t segment, uint16_t offset);
void pokeb(uint16_t segment, uint16_t offset, uint8_t value);
void pokew(uint16_t segment, uint16_t offset, uint16_t value);
/* Copies count bytes from source to dest, as memmove does (overlapping
   regions are fine); the offsets must not wrap past FFFFh. */
void far_copy(uint16_t dest_segment, uint16_t dest_offset, uint16_t source_segment, uint16_t source_offset,
              uint16_t count);
/* Fills count bytes at segment:offset with value. */
void far_fill(uint16_t segment, uint16_t offset, uint8_t value, uint16_t count);

/* ---- Ports and the interrupt flag --------------------------------------*/

uint8_t inportb(uint16_t port);
uint16_t inportw(uint16_t port);
void outportb(uint16_t port, uint8_t value);
void outportw(uint16_t port, uint16_t value);

/* STI and CLI. */
void enable(void);
void disable(void);
/* CLI, giving the flags before it; interrupts_restore puts IF back as it
   was. For sections that must not be interrupted, nested or not. */
uint16_t interrupts_save(void);
void interrupts_restore(uint16_t saved_flags);

/* ---- Interrupt vectors ------------------------------------------------*/

/* The vector of interrupt n through DOS (function 35h) and setting it
   (function 25h). */
struct FarPtr getvect(uint8_t n);
void setvect(uint8_t n, struct FarPtr handler);
/* The vector as it stands in the table at 0000:0000, without DOS. */
struct FarPtr ivt_vector(uint8_t n);

/* ---- Interrupt handlers in C++ -----------------------------------------

   DOS_INTERRUPT_HANDLER(entry, function, stack_bytes) defines `entry`, an
   assembly entry for a vector (setvect(n, far_of(entry))). On an interrupt
   it saves every register (32-bit, with DS ES FS GS), loads DS and ES with
   the program's segment, and then:
   - when SS is already the program's segment, runs on the stack it found;
   - otherwise switches to a stack of the program's own, of stack_bytes:
     the handler's own stack the first time, and when the handler is
     entered again while it is still running (it called DOS or another
     program and was interrupted there), a place below the stack in use at
     that call;
   and clears the high half of ESP. (Only calls made through int86,
   int86x, call_interrupt, chain_interrupt and far_call mark the stack in
   use: a handler that may be entered again must leave the program through
   them, not through an INT of its own.) It then calls function(frame), where
   frame holds the saved registers and the interrupt's return frame (IP,
   CS, flags); what function changes there is what the interrupted code
   gets back on IRET. The handler runs with interrupts disabled unless it
   enables them.
   QVN_RESIDENT_INTERRUPT_HANDLER does the same in the resident part (the
   function must be resident too).

   The entry can also be far-called with the flags pushed (pushf; lcall),
   which is how a program calls another program's routine "as an
   interrupt". */
struct InterruptFrame {
  /* as PUSHAD leaves them */
  union {
    uint32_t edi;
    uint16_t di;
  };
  union {
    uint32_t esi;
    uint16_t si;
  };
  union {
    uint32_t ebp;
    uint16_t bp;
  };
  uint32_t esp_ignored;
  union {
    uint32_t ebx;
    uint16_t bx;
    struct {
      uint8_t bl, bh;
    };
  };
  union {
    uint32_t edx;
    uint16_t dx;
    struct {
      uint8_t dl, dh;
    };
  };
  union {
    uint32_t ecx;
    uint16_t cx;
    struct {
      uint8_t cl, ch;
    };
  };
  union {
    uint32_t eax;
    uint16_t ax;
    struct {
      uint8_t al, ah;
    };
  };
  uint16_t gs, fs, es, ds;
  uint16_t handler_block; /* the entry's own; leave it alone */
  /* the interrupt return frame */
  uint16_t ip, cs, flags;
};

#define FLAG_CARRY 0x0001u
#define FLAG_ZERO 0x0040u
#define FLAG_TRAP 0x0100u
#define FLAG_INTERRUPT 0x0200u
#define FLAG_DIRECTION 0x0400u

/* What the entry needs to find the function and its stack. */
struct InterruptHandlerBlock {
  void (*function)(struct InterruptFrame* frame);
  uint8_t* stack_top;
  uint16_t depth; /* entries now running */
};

#define QVN_STRINGIFY_(x) #x
#define QVN_STRINGIFY(x) QVN_STRINGIFY_(x)
#define QVN_HANDLER_(entry, function, stack_bytes, text_section, data_section, stack_section)            \
  extern "C" void entry(void);                                                                           \
  __attribute__((section(stack_section), aligned(4))) static uint8_t entry##_stack[stack_bytes];         \
  extern "C" __attribute__((section(data_section), used)) struct InterruptHandlerBlock entry##_block = { \
      function, entry##_stack + (stack_bytes), 0};                                                       \
  __asm__(".pushsection " text_section "." #entry                                                        \
          ",\"ax\",@progbits\n"                                                                          \
          ".code16\n"                                                                                    \
          ".globl " #entry "\n" #entry                                                                   \
          ":\n"                                                                                          \
          "  pushw $" #entry                                                                             \
          "_block\n"                                                                                     \
          "  jmp qvn_interrupt_entry\n"                                                                  \
          ".popsection\n")
#define DOS_INTERRUPT_HANDLER(entry, function, stack_bytes) \
  QVN_HANDLER_(entry, function, stack_bytes, ".text", ".data", ".bss.qvn_stack." #entry)
#define QVN_RESIDENT_INTERRUPT_HANDLER(entry, function, stack_bytes) \
  QVN_HANDLER_(entry, function, stack_bytes, ".resident.text", ".resident.data", ".resident.data")

/* Calls vector as an interrupt (flags pushed, IF and TF cleared, far call),
   all registers kept; for chaining a saved vector from a handler. */
void call_interrupt(struct FarPtr vector);
/* The same with the registers of frame (EAX-EDI, DS, ES, FS, GS, and its
   flags as the flags pushed), which then receives the registers the vector
   returned and its returned flags in frame->flags (ip and cs untouched).
   For a handler that passes a call on and hands the results back. */
void chain_interrupt(struct FarPtr vector, struct InterruptFrame* frame);
/* Far call (no flags pushed); all registers kept. */
void far_call(struct FarPtr target);

/* ---- DOS services ------------------------------------------------------*/

/* The DOS error code of the last failed DOS call made by the runtime
   (AX after carry); errno holds its mapping (errno.h). */
extern int dos_error;

/* The program's own PSP segment. */
uint16_t psp_segment(void);
/* DOS version (function 30h): major in the high byte, minor in the low
   byte (0x0616 for 6.22). */
uint16_t dos_version(void);
/* Current PSP of DOS (functions 51h and 50h). */
uint16_t dos_get_psp(void);
void dos_set_psp(uint16_t psp);
/* Disk transfer address (functions 2Fh and 1Ah). */
struct FarPtr dos_get_dta(void);
void dos_set_dta(struct FarPtr dta);
/* Ctrl-Break checking (function 33h, AL 0 and 1): 1 on, 0 off. */
uint8_t dos_get_break(void);
void dos_set_break(uint8_t on);
/* Address of the InDOS byte (function 34h). */
struct FarPtr dos_indos_address(void);

/* Reads count bytes of handle fd from offset bytes past the file's start
   (functions 4200h and 3Fh), raw, as read() does after lseek() on a binary
   handle (a text handle's end-of-file mark is left as it was), and leaves
   the file position after them. Gives the count read (less at the end of
   the file), or -1 with dos_error and errno set. */
int dos_read_at(int fd, long offset, void* buffer, unsigned count);

/* EXEC parameter block of function 4B00h. */
struct ExecBlock {
  uint16_t environment; /* segment, 0 = a copy of the parent's */
  struct FarPtr tail;   /* count byte, text, CR */
  struct FarPtr fcb1, fcb2;
};
/* Runs the program at path (function 4B00h) and waits for it to end. Gives
   0, or -1 with dos_error and errno set (2 not found, 8 not enough
   memory, 11 bad format). From the program's main line only: it keeps its
   stack pointer in one place while the child runs. */
int dos_exec(const char* path, const struct ExecBlock* block);
/* The return code of the last child (function 4Dh): exit code in the low
   byte, how it ended in the high byte (0 normal, 1 Ctrl-C, 2 critical
   error, 3 stayed resident). */
uint16_t dos_return_code(void);
/* Runs path with the command tail args (the text after the program name,
   at most 126 characters), the parent's environment and FCBs: gives the
   child's return code as dos_return_code does, or -1 with errno set. */
int spawn(const char* path, const char* args);

/* Terminates and stays resident (function 31h) with exit code code,
   keeping paragraphs paragraphs from the PSP up. No atexit handlers run. */
[[noreturn]] void dos_keep(uint8_t code, uint16_t paragraphs);

/* DOS memory blocks (functions 48h, 49h, 4Ah). dos_alloc gives the segment
   of a new block, or 0 with dos_error set and, when largest is not NULL,
   the largest block free in *largest. dos_free and dos_resize give 0, or
   -1 with dos_error set (for dos_resize and error 8 the largest possible
   size in *largest). */
uint16_t dos_alloc(uint16_t paragraphs, uint16_t* largest);
int dos_free(uint16_t segment);
int dos_resize(uint16_t segment, uint16_t paragraphs, uint16_t* largest);

#ifdef __cplusplus
}

/* far_of for a function such as a handler entry. */
static inline struct FarPtr far_of(void (*function)(void)) { return far_of((const void*)function); }
#endif

#endif
