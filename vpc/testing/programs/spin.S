// SPIN.COM: never ends and never asks for a key.
        .code16
        .text
spin:
        jmp spin
