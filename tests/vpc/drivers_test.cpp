// The EMS and XMS drivers on their own: page mapping through the frame, the
// saved page map, the move structure and the error codes.
#include <gtest/gtest.h>

#include <memory>

#include "vpc/core/guest_memory.h"
#include "vpc/drivers/ems.h"
#include "vpc/drivers/xms.h"

namespace qvn::vpc::drivers {
namespace {

constexpr std::uint32_t kFrame = std::uint32_t{Ems::kFrameSegment} << 4;

Regs call67(Ems& ems, std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t dx = 0) {
  Regs r;
  r.set_ax(ax);
  r.set_bx(bx);
  r.set_dx(dx);
  ems.int67(r);
  return r;
}

TEST(EmsDriver, KeepsEachLogicalPageWhileOthersAreMappedThroughTheFrame) {
  auto memory = std::make_unique<GuestMemory>();
  Ems ems(*memory, 8);
  std::uint16_t h = 0;
  ASSERT_EQ(ems.allocate(3, h), Ems::kOk);
  ASSERT_EQ(ems.map(0, 0, h), Ems::kOk);
  memory->write8(kFrame + 5, 0xA0);
  ASSERT_EQ(ems.map(0, 2, h), Ems::kOk);
  EXPECT_EQ(memory->read8(kFrame + 5), 0);
  memory->write8(kFrame + 5, 0xA2);
  // The page map saved for the handle comes back with the bytes written since.
  ASSERT_EQ(ems.save_map(h), Ems::kOk);
  ASSERT_EQ(ems.map(0, 0, h), Ems::kOk);
  EXPECT_EQ(memory->read8(kFrame + 5), 0xA0);
  ASSERT_EQ(ems.restore_map(h), Ems::kOk);
  EXPECT_EQ(memory->read8(kFrame + 5), 0xA2);
  EXPECT_EQ(ems.free_pages(), 5);
  EXPECT_EQ(ems.deallocate(h), Ems::kOk);
  EXPECT_EQ(ems.free_pages(), 8);
}

TEST(EmsDriver, AnswersEachFunctionWithItsErrorCode) {
  auto memory = std::make_unique<GuestMemory>();
  Ems ems(*memory, 4);
  EXPECT_EQ(call67(ems, 0x4000).ah(), 0);
  EXPECT_EQ(call67(ems, 0x4100).bx(), Ems::kFrameSegment);
  Regs free = call67(ems, 0x4200);
  EXPECT_EQ(free.bx(), 4);
  EXPECT_EQ(free.dx(), 4);
  EXPECT_EQ(call67(ems, 0x4300, 0).ah(), Ems::kZeroPages);
  EXPECT_EQ(call67(ems, 0x4300, 5).ah(), Ems::kTooFewTotalPages);
  Regs a = call67(ems, 0x4300, 3);
  ASSERT_EQ(a.ah(), 0);
  const std::uint16_t h = a.dx();
  EXPECT_EQ(call67(ems, 0x4300, 2).ah(), Ems::kTooFewFreePages);
  EXPECT_EQ(call67(ems, 0x4404, 0, h).ah(), Ems::kPhysicalPageOutOfRange);
  EXPECT_EQ(call67(ems, 0x4400, 3, h).ah(), Ems::kLogicalPageOutOfRange);
  EXPECT_EQ(call67(ems, 0x4400, 0, 99).ah(), Ems::kInvalidHandle);
  EXPECT_EQ(call67(ems, 0x4800, 0, h).ah(), Ems::kNoSavedContext);
  EXPECT_EQ(call67(ems, 0x4700, 0, h).ah(), 0);
  EXPECT_EQ(call67(ems, 0x4700, 0, h).ah(), Ems::kContextAlreadySaved);
  EXPECT_EQ(call67(ems, 0x4500, 0, h).ah(), Ems::kMapContextError);
  EXPECT_EQ(call67(ems, 0x4800, 0, h).ah(), 0);
  EXPECT_EQ(call67(ems, 0x4500, 0, h).ah(), 0);
  EXPECT_EQ(call67(ems, 0x4500, 0, h).ah(), Ems::kInvalidHandle);
  EXPECT_EQ(call67(ems, 0x5000).ah(), Ems::kUndefinedFunction);
  ems.refuse_allocations(true);
  EXPECT_EQ(call67(ems, 0x4300, 1).ah(), Ems::kTooFewFreePages);
}

// The move structure at 0000:0600, as a program fills it.
void put_move(GuestMemory& m, std::uint32_t length, std::uint16_t sh, std::uint32_t so, std::uint16_t dh,
              std::uint32_t dof) {
  m.write32(0x600, length);
  m.write16(0x604, sh);
  m.write32(0x606, so);
  m.write16(0x60A, dh);
  m.write32(0x60C, dof);
}

TEST(XmsDriver, MovesBetweenConventionalMemoryAndABlockAndReportsBadMoves) {
  auto memory = std::make_unique<GuestMemory>();
  Xms xms(*memory, 64);
  std::uint16_t h = 0;
  ASSERT_EQ(xms.allocate(16, h), Xms::kOk);
  EXPECT_EQ(xms.free_kb(), 48);
  for (std::uint32_t i = 0; i < 256; ++i) memory->write8(linear(0x2000, 0x10) + i, static_cast<std::uint8_t>(i));
  put_move(*memory, 256, 0, 0x20000010, h, 1000);  // handle 0: a far address, offset low
  ASSERT_EQ(xms.move(0x600), Xms::kOk);
  put_move(*memory, 256, h, 1000, 0, 0x30000000);
  ASSERT_EQ(xms.move(0x600), Xms::kOk);
  EXPECT_EQ(memory->read8(linear(0x3000, 0) + 255), 255);
  put_move(*memory, 3, 0, 0, h, 0);
  EXPECT_EQ(xms.move(0x600), Xms::kInvalidLength);
  put_move(*memory, 16 * 1024 + 2, 0, 0, h, 0);
  EXPECT_EQ(xms.move(0x600), Xms::kInvalidDestOffset);
  put_move(*memory, 2, 77, 0, h, 0);
  EXPECT_EQ(xms.move(0x600), Xms::kInvalidSourceHandle);
  // Conventional memory ends at 1 MiB: a move from or to FFFF:0000 that
  // would run on over the interrupt vectors is refused and writes nothing.
  memory->write16(0, 0x1234);
  put_move(*memory, 0x20, h, 0, 0, 0xFFFF0000);
  EXPECT_EQ(xms.move(0x600), Xms::kInvalidDestOffset);
  EXPECT_EQ(memory->read16(0), 0x1234);
  put_move(*memory, 0x20, 0, 0xFFFF0000, h, 0);
  EXPECT_EQ(xms.move(0x600), Xms::kInvalidSourceOffset);
  put_move(*memory, 0x10, h, 0, 0, 0xFFFF0000);
  EXPECT_EQ(xms.move(0x600), Xms::kOk) << "up to the last byte below 1 MiB";
  EXPECT_EQ(memory->read16(0), 0x1234);

  Regs r;
  r.set_ax(0x0C00);  // lock: not provided
  xms.call(r);
  EXPECT_EQ(r.ax(), 0);
  EXPECT_EQ(r.ebx & 0xFF, Xms::kNotImplemented);
  r.set_ax(0x0900);
  r.set_dx(64);
  xms.call(r);
  EXPECT_EQ(r.ax(), 0);
  EXPECT_EQ(r.ebx & 0xFF, Xms::kAllAllocated);
  EXPECT_EQ(xms.free(h), Xms::kOk);
  EXPECT_EQ(xms.free(h), Xms::kInvalidHandle);
}

}  // namespace
}  // namespace qvn::vpc::drivers
