// Small .COM programs that end-to-end tests put on a drive, as machine code.
#pragma once

#include <initializer_list>
#include <string>

namespace qvn::vpc::testing {

// The bytes of a program, written out one by one.
inline std::string guest_bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

// Offset, in the resident program's segment (the INT 28h vector's segment
// once it runs), of the word that counts the calls of INT 28h.
inline constexpr unsigned kIdleCountOffset = 0x12E;

// Hooks INT 28h with a handler that counts its calls (the word at 012Eh) and
// chains to the previous handler, then stays resident with 20h paragraphs.
inline std::string idle_counter_program() {
  return guest_bytes({
      0xB8, 0x28, 0x35,              // 0100 mov ax,3528h
      0xCD, 0x21,                    // 0103 int 21h
      0x89, 0x1E, 0x2A, 0x01,        // 0105 mov [012Ah],bx
      0x8C, 0x06, 0x2C, 0x01,        // 0109 mov [012Ch],es
      0xBA, 0x1E, 0x01,              // 010D mov dx,011Eh
      0xB8, 0x28, 0x25,              // 0110 mov ax,2528h
      0xCD, 0x21,                    // 0113 int 21h
      0xBA, 0x20, 0x00,              // 0115 mov dx,0020h
      0xB8, 0x00, 0x31,              // 0118 mov ax,3100h
      0xCD, 0x21,                    // 011B int 21h
      0x90,                          // 011D
      0x2E, 0xFF, 0x06, 0x2E, 0x01,  // 011E inc word cs:[012Eh]
      0x2E, 0xFF, 0x2E, 0x2A, 0x01,  // 0123 jmp far cs:[012Ah]
      0x90, 0x90,                    // 0128
      0x00, 0x00, 0x00, 0x00,        // 012A previous vector
      0x00, 0x00,                    // 012E count
  });
}

}  // namespace qvn::vpc::testing
