#include "vpc/bios/video_bios.h"

#include <algorithm>

#include "vpc/bios/bios_data_area.h"

namespace qvn::vpc::bios {

namespace {

constexpr int kColumns = Video::kColumns;
constexpr int kRows = Video::kRows;
constexpr std::uint16_t kCrtcPort = Video::kCrtcIndexPort;
constexpr std::uint8_t kBell = 0x07;
constexpr std::uint8_t kBackspace = 0x08;
constexpr std::uint8_t kLineFeed = 0x0A;
constexpr std::uint8_t kCarriageReturn = 0x0D;

int clamp_page(int page) { return page & (VideoBios::kPages - 1); }

}  // namespace

std::uint32_t VideoBios::cell_address(int page, int column, int row) const {
  return Video::kTextBase + static_cast<std::uint32_t>(clamp_page(page)) * kPageBytes +
         static_cast<std::uint32_t>(row * kColumns + column) * 2;
}

bool VideoBios::set_mode(std::uint8_t mode) {
  const std::uint8_t m = mode & 0x7F;
  if (m != 0x02 && m != 0x03) return false;
  if ((mode & 0x80) == 0)
    for (std::uint32_t a = 0; a < kPages * kPageBytes; a += 2) memory_.write16(Video::kTextBase + a, 0x0720);
  video_.reset();
  memory_.write8(bda::at(bda::kVideoMode), m);
  memory_.write16(bda::at(bda::kColumns), kColumns);
  memory_.write16(bda::at(bda::kPageSize), kPageBytes);
  memory_.write16(bda::at(bda::kPageOffset), 0);
  for (int p = 0; p < kPages; ++p) memory_.write16(bda::at(bda::kCursorPositions) + p * 2u, 0);
  memory_.write16(bda::at(bda::kCursorShape), kDefaultCursorShape);
  memory_.write8(bda::at(bda::kActivePage), 0);
  memory_.write16(bda::at(bda::kCrtcPort), kCrtcPort);
  memory_.write8(bda::at(bda::kModeControl), 0x29);
  memory_.write8(bda::at(bda::kColourSelect), 0x30);
  memory_.write8(bda::at(bda::kRowsMinusOne), kRows - 1);
  memory_.write16(bda::at(bda::kCharHeight), 16);
  memory_.write8(bda::at(bda::kEgaControl), 0x60);
  memory_.write8(bda::at(bda::kEgaSwitches), 0x09);
  memory_.write8(bda::at(bda::kVgaOptions), 0x11);
  video_.set_cursor_shape(kDefaultCursorShape >> 8, kDefaultCursorShape & 0xFF);
  video_.set_cursor_location(0);
  video_.set_start_address(0);
  return true;
}

int VideoBios::active_page() const { return clamp_page(memory_.read8(bda::at(bda::kActivePage))); }

void VideoBios::set_cursor_shape(std::uint8_t start, std::uint8_t end) {
  memory_.write16(bda::at(bda::kCursorShape), static_cast<std::uint16_t>((start << 8) | end));
  video_.set_cursor_shape(start, end);
}

void VideoBios::set_cursor(int page, int column, int row) {
  page = clamp_page(page);
  memory_.write8(bda::at(bda::kCursorPositions) + page * 2u, static_cast<std::uint8_t>(column));
  memory_.write8(bda::at(bda::kCursorPositions) + page * 2u + 1, static_cast<std::uint8_t>(row));
  if (page == active_page())
    video_.set_cursor_location(static_cast<std::uint16_t>(page * (kPageBytes / 2) + row * kColumns + column));
}

VideoBios::Cursor VideoBios::cursor(int page) const {
  page = clamp_page(page);
  Cursor c;
  c.column = memory_.read8(bda::at(bda::kCursorPositions) + page * 2u);
  c.row = memory_.read8(bda::at(bda::kCursorPositions) + page * 2u + 1);
  const std::uint16_t shape = memory_.read16(bda::at(bda::kCursorShape));
  c.start = static_cast<std::uint8_t>(shape >> 8);
  c.end = static_cast<std::uint8_t>(shape);
  return c;
}

void VideoBios::select_page(int page) {
  page = clamp_page(page);
  memory_.write8(bda::at(bda::kActivePage), static_cast<std::uint8_t>(page));
  memory_.write16(bda::at(bda::kPageOffset), static_cast<std::uint16_t>(page * kPageBytes));
  video_.set_start_address(static_cast<std::uint16_t>(page * (kPageBytes / 2)));
  const Cursor c = cursor(page);
  set_cursor(page, c.column, c.row);
}

void VideoBios::scroll(bool up, int lines, std::uint8_t attr, int top, int left, int bottom, int right) {
  scroll_page(active_page(), up, lines, attr, top, left, bottom, right);
}

void VideoBios::scroll_page(int page, bool up, int lines, std::uint8_t attr, int top, int left, int bottom, int right) {
  right = std::min(right, kColumns - 1);
  bottom = std::min(bottom, kRows - 1);
  if (top > bottom || left > right) return;
  const int height = bottom - top + 1;
  if (lines <= 0 || lines > height) lines = height;
  const std::uint16_t blank = static_cast<std::uint16_t>((attr << 8) | ' ');
  for (int i = 0; i < height; ++i) {
    const int row = up ? top + i : bottom - i;
    const int from = up ? row + lines : row - lines;
    const bool from_inside = up ? from <= bottom : from >= top;
    for (int col = left; col <= right; ++col)
      memory_.write16(cell_address(page, col, row),
                      from_inside ? memory_.read16(cell_address(page, col, from)) : blank);
  }
}

std::uint16_t VideoBios::read_cell(int page) const {
  const Cursor c = cursor(page);
  return memory_.read16(cell_address(page, c.column, c.row));
}

void VideoBios::write_cells(int page, std::uint8_t ch, std::optional<std::uint8_t> attr, int count) {
  const Cursor c = cursor(page);
  const int first = c.row * kColumns + c.column;
  const int last = std::min(first + count, kColumns * kRows);
  for (int cell = first; cell < last; ++cell) {
    const std::uint32_t a = cell_address(page, cell % kColumns, cell / kColumns);
    memory_.write8(a, ch);
    if (attr) memory_.write8(a + 1, *attr);
  }
}

void VideoBios::teletype(int page, std::uint8_t ch) {
  Cursor c = cursor(page);
  // A cursor a program moved off the screen writes at its nearest cell.
  c.column = std::min(c.column, kColumns - 1);
  c.row = std::min(c.row, kRows - 1);
  switch (ch) {
    case kBell:
      ++bells_;
      return;
    case kBackspace:
      if (c.column > 0) --c.column;
      break;
    case kCarriageReturn:
      c.column = 0;
      break;
    case kLineFeed:
      ++c.row;
      break;
    default:
      memory_.write8(cell_address(page, c.column, c.row), ch);
      if (++c.column >= kColumns) {
        c.column = 0;
        ++c.row;
      }
      break;
  }
  if (c.row >= kRows) {
    // The new bottom line takes the attribute of the cell the cursor was on, as the PC BIOS does.
    const auto attr =
        static_cast<std::uint8_t>(memory_.read8(cell_address(page, std::min(c.column, kColumns - 1), kRows - 1) + 1));
    scroll_page(page, true, 1, attr, 0, 0, kRows - 1, kColumns - 1);
    c.row = kRows - 1;
  }
  set_cursor(page, c.column, c.row);
}

void VideoBios::write_string(Regs& r) {
  // AL bit 0: the cursor moves on; bit 1: the string alternates character and attribute.
  const int page = r.bh();
  const Cursor saved = cursor(page);
  set_cursor(page, r.dl(), r.dh());
  const bool with_attrs = (r.al() & 0x02) != 0;
  std::uint16_t at = r.bp();
  for (std::uint16_t i = 0; i < r.cx(); ++i) {
    const std::uint8_t ch = memory_.read8(linear(r.es, at++));
    const std::uint8_t attr = with_attrs ? memory_.read8(linear(r.es, at++)) : r.bl();
    if (ch == kBell || ch == kBackspace || ch == kCarriageReturn || ch == kLineFeed) {
      teletype(page, ch);
    } else {
      write_cells(page, ch, attr, 1);
      teletype(page, ch);
    }
  }
  if ((r.al() & 0x01) == 0) set_cursor(page, saved.column, saved.row);
}

void VideoBios::int10(Regs& r) {
  switch (r.ah()) {
    case 0x00:
      set_mode(r.al());
      break;
    case 0x01:
      set_cursor_shape(r.ch(), r.cl());
      break;
    case 0x02:
      set_cursor(r.bh(), r.dl(), r.dh());
      break;
    case 0x03: {
      const Cursor c = cursor(r.bh());
      r.set_dh(static_cast<std::uint8_t>(c.row));
      r.set_dl(static_cast<std::uint8_t>(c.column));
      r.set_ch(c.start);
      r.set_cl(c.end);
      break;
    }
    case 0x05:
      select_page(r.al());
      break;
    case 0x06:
    case 0x07:
      scroll(r.ah() == 0x06, r.al(), r.bh(), r.ch(), r.cl(), r.dh(), r.dl());
      break;
    case 0x08:
      r.set_ax(read_cell(r.bh()));
      break;
    case 0x09:
      write_cells(r.bh(), r.al(), r.bl(), r.cx());
      break;
    case 0x0A:
      write_cells(r.bh(), r.al(), std::nullopt, r.cx());
      break;
    case 0x0E:
      teletype(active_page(), r.al());
      break;
    case 0x0F:
      r.set_al(memory_.read8(bda::at(bda::kVideoMode)));
      r.set_ah(static_cast<std::uint8_t>(memory_.read16(bda::at(bda::kColumns))));
      r.set_bh(static_cast<std::uint8_t>(active_page()));
      break;
    case 0x12:
      if (r.bl() == 0x10) {  // EGA information: colour, 256 KiB
        r.set_bh(0x00);
        r.set_bl(0x03);
        r.set_cx(0x0009);
      }
      break;
    case 0x13:
      write_string(r);
      break;
    case 0x1A:
      if (r.al() == 0x00) {  // display combination: VGA with colour display
        r.set_al(0x1A);
        r.set_bx(0x0008);
      }
      break;
    default:
      break;
  }
}

}  // namespace qvn::vpc::bios
