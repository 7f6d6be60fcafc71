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

}  // namespace qvn::vpc::testing
