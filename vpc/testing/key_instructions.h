// For benchmarks of a program's keys: the guest instructions of real work
// for one key, counted from the keyboard interrupt that puts it into the
// BIOS buffer to the program's next key wait (the first INT 16h 01h that
// finds no key), the machine stepping one instruction at a time across it,
// so that no idle polling before or after is counted.
#pragma once

#include <cstdint>
#include <functional>

#include "vpc/testing/virtual_pc.h"

namespace qvn::vpc::testing {

// Runs from the present until the next key wait; on_instruction, when set,
// is called before each instruction. Gives instructions_executed() there.
std::uint64_t run_to_next_key_wait(VirtualPc& pc, const std::function<void()>& on_instruction = {});

// Presses and releases the key (make code; extended: an E0 key), lets the
// program take it, and gives the instructions to its next key wait.
std::uint64_t instructions_for_key(VirtualPc& pc, std::uint8_t make, bool extended,
                                   const std::function<void()>& on_instruction = {});

}  // namespace qvn::vpc::testing
