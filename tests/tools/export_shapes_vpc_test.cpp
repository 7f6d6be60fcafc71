// The dialer in the virtual PC on a book imported from each export shape:
// it shows the first contact of the name order as qvnbook shows it, and
// dials its first number as stored, to the byte on the serial line.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "test_support.h"
#include "tests/tools/export_shapes.h"
#include "tools/qvnbook/address_book.h"
#include "tools/qvnbook/contact_view.h"
#include "vpc/testing/virtual_pc.h"

namespace qvnbook {
namespace {

using vpc_testing_drive = qvn::vpc::testing::TempDrive;

// Screen cells of the pop-up window's interior, 1-based as the dialer's
// layout names them: interior column 1 is screen column 10, row 1 row 4.
std::string interior_text(const qvn::vpc::testing::VirtualPc& pc, int column, int row, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += static_cast<char>(pc.cell(9 + column + static_cast<int>(i), 3 + row));
  }
  return text;
}

class ExportShapeInTheDialer : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ExportShapeInTheDialer, ShowsAndDialsTheFirstContactOfTheImportedBook) {
  {
    const testing::ExportShape& shape = testing::export_shapes().at(GetParam());
    SCOPED_TRACE(shape.name);
    vpc_testing_drive drive;
    const std::string file = (drive.path() / shape.file).string();
    drive.put_file(shape.file, shape.bytes);
    std::vector<std::string> args = {"import", file, (drive.path() / "BOOK").string()};
    args.insert(args.end(), shape.options.begin(), shape.options.end());
    ASSERT_EQ(testing::run(args).status, 0);
    drive.put_dos_program("QVND.COM");

    const BookContact first = AddressBook(drive.path() / "BOOK").in_order(BrowseOrder::name).at(0);
    const std::vector<std::string> view = contact_view(first.contact, BrowseOrder::name);
    const std::string number(first.contact.number[0], CONTACT_NUMBER_CHARS);

    qvn::vpc::testing::VirtualPcOptions options;
    options.drives = {{'C', drive.path()}};
    options.environment = {{"QVNK", "C:\\BOOK"}};
    qvn::vpc::testing::VirtualPc pc(options);
    pc.type("QVND{Enter}");
    // The name line from column 8, and the first number from column 8.
    EXPECT_EQ(interior_text(pc, 8, 4, view[0].size() - 7), view[0].substr(7));
    EXPECT_EQ(interior_text(pc, 8, 6, 25), view[2].substr(7, 25));
    pc.type("{F2}1{Enter}");
    pc.type("x");
    pc.type("{Esc}");
    ASSERT_TRUE(pc.run_until([&] { return pc.at_prompt(); }, 120));
    EXPECT_NE(pc.serial_sent(1).find("ATDT" + number + "\r"), std::string::npos) << pc.serial_sent(1);
  }
}

// Named by the fixture's file: ExportShapes/ExportShapeInTheDialer.Shows.../iphone_vcf.
INSTANTIATE_TEST_SUITE_P(ExportShapes, ExportShapeInTheDialer,
                         ::testing::Range<std::size_t>(0, testing::export_shapes().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           std::string name = testing::export_shapes().at(info.param).file;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace qvnbook
