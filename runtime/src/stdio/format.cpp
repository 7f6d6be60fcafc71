// The formatting engine of the printf family.
#include <stdarg.h>
#include <stdint.h>
#include <string.h>

#include "runtime/src/internal.h"

namespace {

struct Spec {
  bool left, zero, plus, space;
  int width;
  int precision;  // -1: none
};

struct Out {
  qvn_put_fn put;
  void* context;
  int count;
};

void emit(Out& out, const char* text, size_t length) {
  if (length) out.put(out.context, text, length);
  out.count += (int)length;
}

void pad(Out& out, char c, int n) {
  char block[16];
  memset(block, c, sizeof block);
  while (n > 0) {
    int k = n < 16 ? n : 16;
    emit(out, block, (size_t)k);
    n -= k;
  }
}

// Writes body (length n) with its sign or prefix and padding as spec says.
void emit_field(Out& out, const Spec& spec, const char* prefix, const char* body, int n, bool numeric) {
  int prefix_length = (int)strlen(prefix);
  int zeros = 0;
  if (numeric && spec.precision > n) zeros = spec.precision - n;
  int total = prefix_length + zeros + n;
  int fill = spec.width > total ? spec.width - total : 0;
  if (!spec.left && !(spec.zero && numeric && spec.precision < 0)) {
    pad(out, ' ', fill);
    fill = 0;
  }
  emit(out, prefix, (size_t)prefix_length);
  if (!spec.left && fill) {
    pad(out, '0', fill);
    fill = 0;
  }
  pad(out, '0', zeros);
  emit(out, body, (size_t)n);
  pad(out, ' ', fill);
}

void emit_number(Out& out, const Spec& spec, uint32_t value, bool negative, unsigned base, bool upper,
                 bool signed_conversion) {
  char digits[12];
  int n = 0;
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // A precision of 0 prints nothing for the value 0.
  if (!(value == 0 && spec.precision == 0)) {
    do {
      digits[sizeof digits - 1 - n++] = set[value % base];
      value /= base;
    } while (value);
  }
  const char* prefix = "";
  if (signed_conversion) {
    if (negative)
      prefix = "-";
    else if (spec.plus)
      prefix = "+";
    else if (spec.space)
      prefix = " ";
  }
  emit_field(out, spec, prefix, digits + sizeof digits - n, n, true);
}

}  // namespace

extern "C" int qvn_format(qvn_put_fn put, void* context, const char* format, va_list args) {
  Out out = {put, context, 0};
  const char* p = format;
  while (*p) {
    const char* run = p;
    while (*p && *p != '%') ++p;
    emit(out, run, (size_t)(p - run));
    if (!*p) break;
    const char* conversion_start = p++;
    Spec spec = {false, false, false, false, 0, -1};
    for (;; ++p) {
      if (*p == '-')
        spec.left = true;
      else if (*p == '0')
        spec.zero = true;
      else if (*p == '+')
        spec.plus = true;
      else if (*p == ' ')
        spec.space = true;
      else
        break;
    }
    if (*p == '*') {
      spec.width = va_arg(args, int);
      if (spec.width < 0) {
        spec.left = true;
        spec.width = -spec.width;
      }
      ++p;
    } else {
      while (*p >= '0' && *p <= '9') spec.width = spec.width * 10 + (*p++ - '0');
    }
    if (*p == '.') {
      ++p;
      spec.precision = 0;
      if (*p == '*') {
        spec.precision = va_arg(args, int);
        if (spec.precision < 0) spec.precision = -1;
        ++p;
      } else {
        while (*p >= '0' && *p <= '9') spec.precision = spec.precision * 10 + (*p++ - '0');
      }
    }
    // int and long are both 32 bits; h and hh narrow the value.
    int narrow = 0;
    for (;; ++p) {
      if (*p == 'l' || *p == 'z' || *p == 't' || *p == 'j') continue;
      if (*p == 'h') {
        narrow = narrow ? 8 : 16;
        continue;
      }
      break;
    }
    char c = *p;
    if (c) ++p;
    switch (c) {
      case 'd':
      case 'i': {
        int32_t v = va_arg(args, int32_t);
        if (narrow == 16) v = (int16_t)v;
        if (narrow == 8) v = (signed char)v;
        uint32_t magnitude = v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
        emit_number(out, spec, magnitude, v < 0, 10, false, true);
        break;
      }
      case 'u':
      case 'x':
      case 'X': {
        uint32_t v = va_arg(args, uint32_t);
        if (narrow == 16) v = (uint16_t)v;
        if (narrow == 8) v = (unsigned char)v;
        emit_number(out, spec, v, false, c == 'u' ? 10 : 16, c == 'X', false);
        break;
      }
      case 'p': {
        uint32_t v = (uint32_t)(uintptr_t)va_arg(args, void*);
        Spec s = spec;
        s.precision = 4;
        emit_number(out, s, v, false, 16, true, false);
        break;
      }
      case 'c': {
        char ch = (char)va_arg(args, int);
        emit_field(out, spec, "", &ch, 1, false);
        break;
      }
      case 's': {
        const char* s = va_arg(args, const char*);
        if (!s) s = "(null)";
        int n = 0;
        while (s[n] && (spec.precision < 0 || n < spec.precision)) ++n;
        emit_field(out, spec, "", s, n, false);
        break;
      }
      case '%':
        emit(out, "%", 1);
        break;
      default:
        // An unknown conversion is copied as it stands.
        emit(out, conversion_start, (size_t)(p - conversion_start));
        break;
    }
  }
  return out.count;
}
