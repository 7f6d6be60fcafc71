// Tiny .COM programs, assembled by hand, that the end-to-end tests run.
#pragma once

#include <cstdint>
#include <string>

namespace qvn::vpc::testing {

// Ends at once with return code 42.
inline const std::string kReturn42Com = {
    '\xB8', '\x2A', '\x4C',  // mov ax,4C2Ah
    '\xCD', '\x21',          // int 21h
};

// Reads keys with INT 16h 00h and writes each character with INT 21h 02h
// until Esc, then ends with return code 7.
inline const std::string kEchoKeysCom = {
    '\xB4', '\x00',          // 0100 mov ah,0
    '\xCD', '\x16',          // 0102 int 16h
    '\x3C', '\x1B',          // 0104 cmp al,1Bh
    '\x74', '\x08',          // 0106 je 0110h
    '\x88', '\xC2',          // 0108 mov dl,al
    '\xB4', '\x02',          // 010A mov ah,2
    '\xCD', '\x21',          // 010C int 21h
    '\xEB', '\xF0',          // 010E jmp 0100h
    '\xB8', '\x07', '\x4C',  // 0110 mov ax,4C07h
    '\xCD', '\x21',          // 0113 int 21h
};

// Never ends and never asks for a key.
inline const std::string kSpinCom = {
    '\xEB', '\xFE',  // jmp $
};

// Asks INT 16h 01h once, then works for about four virtual seconds without
// asking again, and ends with return code 5.
inline const std::string kPeekThenWorkCom = {
    '\xB4', '\x01',          // 0100 mov ah,1
    '\xCD', '\x16',          // 0102 int 16h
    '\xBB', '\x00', '\x01',  // 0104 mov bx,0100h
    '\x31', '\xC9',          // 0107 xor cx,cx
    '\xE2', '\xFE',          // 0109 loop 0109h
    '\x4B',                  // 010B dec bx
    '\x75', '\xF9',          // 010C jnz 0107h
    '\xB8', '\x05', '\x4C',  // 010E mov ax,4C05h
    '\xCD', '\x21',          // 0111 int 21h
};

// Sends "AT" and CR on COM1, polling THR empty, then waits for a key with
// INT 16h 00h and ends with return code 0.
inline const std::string kSendAtCom = {
    '\xBE', '\x22', '\x01',  // 0100 mov si,0122h
    '\xAC',                  // 0103 lodsb
    '\x84', '\xC0',          // 0104 test al,al
    '\x74', '\x11',          // 0106 jz 0119h
    '\x88', '\xC3',          // 0108 mov bl,al
    '\xBA', '\xFD', '\x03',  // 010A mov dx,3FDh
    '\xEC',                  // 010D in al,dx
    '\xA8', '\x20',          // 010E test al,20h
    '\x74', '\xFB',          // 0110 jz 010Dh
    '\xB2', '\xF8',          // 0112 mov dl,0F8h
    '\x88', '\xD8',          // 0114 mov al,bl
    '\xEE',                  // 0116 out dx,al
    '\xEB', '\xEA',          // 0117 jmp 0103h
    '\xB4', '\x00',          // 0119 mov ah,0
    '\xCD', '\x16',          // 011B int 16h
    '\xB8', '\x00', '\x4C',  // 011D mov ax,4C00h
    '\xCD', '\x21',          // 0120 int 21h
    'A', 'T', '\r', '\0',     // 0122
};

}  // namespace qvn::vpc::testing
