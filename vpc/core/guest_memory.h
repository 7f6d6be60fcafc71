// The guest's first megabyte, as the CPU and every device and service see it.
//
// One block of host memory backs the CPU's address space (the CPU maps it
// directly), so host services read and write guest memory without copies.
// Real-mode addresses above FFFFFh (segment FFFFh with a large offset) wrap to
// the start, as on a PC with the A20 line off.
//
// Every write made through this class marks the 4 KiB page it lands in, so
// that the CPU can drop code it translated from a page the host changed (a
// program loaded, a block read from a file). Code that writes through data()
// must call mark_written for the range it wrote.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>

namespace qvn::vpc {

inline constexpr std::uint32_t kGuestMemorySize = 0x100000;  // 1 MiB
inline constexpr std::uint32_t kAddressMask = kGuestMemorySize - 1;
inline constexpr std::uint32_t kPageSize = 0x1000;
inline constexpr std::uint32_t kPageCount = kGuestMemorySize / kPageSize;

constexpr std::uint32_t linear(std::uint16_t segment, std::uint16_t offset) {
  return ((std::uint32_t{segment} << 4) + offset) & kAddressMask;
}

class GuestMemory {
 public:
  GuestMemory() : bytes_(static_cast<std::uint8_t*>(std::aligned_alloc(4096, kGuestMemorySize)), &std::free) {
    std::memset(bytes_.get(), 0, kGuestMemorySize);
  }
  GuestMemory(const GuestMemory&) = delete;
  GuestMemory& operator=(const GuestMemory&) = delete;

  std::uint8_t* data() { return bytes_.get(); }
  const std::uint8_t* data() const { return bytes_.get(); }
  static constexpr std::size_t size() { return kGuestMemorySize; }

  std::uint8_t read8(std::uint32_t a) const { return bytes_[a & kAddressMask]; }
  std::uint16_t read16(std::uint32_t a) const { return static_cast<std::uint16_t>(read8(a) | (read8(a + 1) << 8)); }
  std::uint32_t read32(std::uint32_t a) const { return read16(a) | (std::uint32_t{read16(a + 2)} << 16); }
  void write8(std::uint32_t a, std::uint8_t v) {
    a &= kAddressMask;
    bytes_[a] = v;
    mark_page(a / kPageSize);
  }
  void write16(std::uint32_t a, std::uint16_t v) {
    write8(a, static_cast<std::uint8_t>(v));
    write8(a + 1, static_cast<std::uint8_t>(v >> 8));
  }
  void write32(std::uint32_t a, std::uint32_t v) {
    write16(a, static_cast<std::uint16_t>(v));
    write16(a + 2, static_cast<std::uint16_t>(v >> 16));
  }

  // Whole runs at once (a swap moves hundreds of KiB); a run past FFFFFh
  // goes on at 0, as a byte at a time would.
  void read(std::uint32_t a, std::span<std::uint8_t> out) const {
    for (std::size_t done = 0; done < out.size();) {
      const std::uint32_t at = (a + static_cast<std::uint32_t>(done)) & kAddressMask;
      const std::size_t n = std::min<std::size_t>(out.size() - done, kGuestMemorySize - at);
      std::memcpy(out.data() + done, bytes_.get() + at, n);
      done += n;
    }
  }
  void write(std::uint32_t a, std::span<const std::uint8_t> in) {
    for (std::size_t done = 0; done < in.size();) {
      const std::uint32_t at = (a + static_cast<std::uint32_t>(done)) & kAddressMask;
      const std::size_t n = std::min<std::size_t>(in.size() - done, kGuestMemorySize - at);
      std::memcpy(bytes_.get() + at, in.data() + done, n);
      mark_written(at, n);
      done += n;
    }
  }
  void fill(std::uint32_t a, std::size_t count, std::uint8_t v) {
    for (std::size_t done = 0; done < count;) {
      const std::uint32_t at = (a + static_cast<std::uint32_t>(done)) & kAddressMask;
      const std::size_t n = std::min<std::size_t>(count - done, kGuestMemorySize - at);
      std::memset(bytes_.get() + at, v, n);
      mark_written(at, n);
      done += n;
    }
  }

  // A NUL-terminated string of at most max bytes (the NUL not included).
  std::string read_asciz(std::uint32_t a, std::size_t max = 256) const {
    std::string s;
    for (std::size_t i = 0; i < max; ++i) {
      const std::uint8_t c = read8(a + static_cast<std::uint32_t>(i));
      if (c == 0) break;
      s.push_back(static_cast<char>(c));
    }
    return s;
  }
  void write_asciz(std::uint32_t a, const std::string& s) {
    write(a, std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
    write8(a + static_cast<std::uint32_t>(s.size()), 0);
  }

  // Marks [a, a + n) as written by the host (see the note at the top).
  void mark_written(std::uint32_t a, std::size_t n) {
    if (n == 0) return;
    if (n >= kGuestMemorySize) n = kGuestMemorySize;
    const std::uint32_t first = (a & kAddressMask) / kPageSize;
    const std::uint32_t pages = static_cast<std::uint32_t>(((a & (kPageSize - 1)) + n + kPageSize - 1) / kPageSize);
    for (std::uint32_t i = 0; i < pages && i < kPageCount; ++i) mark_page((first + i) % kPageCount);
  }
  // Calls f(page) for every page written since the last call, and forgets them.
  template <class F>
  void take_written_pages(F&& f) {
    for (std::size_t w = 0; w < written_.size(); ++w) {
      std::uint64_t bits = written_[w];
      written_[w] = 0;
      while (bits != 0) {
        const int b = std::countr_zero(bits);
        bits &= bits - 1;
        f(static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(b)));
      }
    }
  }
  bool any_written() const {
    for (const std::uint64_t w : written_)
      if (w != 0) return true;
    return false;
  }

  // Interrupt vector n of the real table at 0000:0000.
  std::uint16_t vector_offset(std::uint8_t n) const { return read16(n * 4u); }
  std::uint16_t vector_segment(std::uint8_t n) const { return read16(n * 4u + 2); }
  void set_vector(std::uint8_t n, std::uint16_t segment, std::uint16_t offset) {
    write16(n * 4u, offset);
    write16(n * 4u + 2, segment);
  }

 private:
  void mark_page(std::uint32_t page) { written_[page / 64] |= std::uint64_t{1} << (page % 64); }

  std::unique_ptr<std::uint8_t[], decltype(&std::free)> bytes_;
  std::array<std::uint64_t, kPageCount / 64> written_{};
};

}  // namespace qvn::vpc
