#include "tools/qvnbook/phone_number.h"

#include <gtest/gtest.h>

#include "tools/qvnbook/book_error.h"
#include "tools/qvnbook/international_number.h"

namespace qvnbook {
namespace {

std::string placed(const char* text) {
  const NumberField field = place_number(text);
  return std::string(field.begin(), field.end());
}

struct Placement {
  const char* text;
  const char* field;    // the 21 positions
  const char* display;  // the dialer's 25-character form
};

TEST(PhoneNumber, GroupsArePlacedFromTheRightAndShownAsTheDialerShowsThem) {
  const Placement cases[] = {
      //                        123456789012345678901    1234567890123456789012345
      {"212 555-1234", "        212   5551234", "             212 555-1234"},
      {"5551234", "              5551234", "                 555-1234"},
      {"555.1234", "              5551234", "                 555-1234"},
      {"1 800 555 1234", "1  800  555   1234   ", "          1 800 555 1-234"},
      {"12345", "              12345  ", "                   12-345"},
      {"4321", "              4321   ", "                    4-321"},
      {"555123", "              555123 ", "                  55-5123"},
      {"44 20 7946 0958", "44 20   7946  0958   ", "         44 20 7946 0-958"},
      {"(212) 555-1234", "        212   5551234", "             212 555-1234"},
      {"9w555 *70,", "        9W555 *70,   ", "              9W555 *-70,"},
      {"", "                     ", "                         "},
      {"   ", "                     ", "                         "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(placed(c.text), c.field);
    EXPECT_EQ(format_phone(place_number(c.text)), c.display);
  }
}

TEST(PhoneNumber, RefusesGroupsThatDoNotFitAndForeignCharacters) {
  for (const char* bad : {"2125551234",       // ten digits in the last group's seven positions
                          "1 2 3 4 5",        // five groups
                          "1234 5 555 1234",  // four digits in positions 1-3
                          "555-CALL",         // letters
                          "+49 30 1234567",   // international form, which the import turns into dialled digits
                          "555 1234 x12"}) {  // an extension belongs in its own field
    SCOPED_TRACE(bad);
    EXPECT_THROW(place_number(bad), BookError);
  }
}

// What each country's caller dials for the same three numbers, and how the
// dialer then shows the stored field.
TEST(InternationalNumber, IsDialledAsACallerInEachCountryDialsIt) {
  const struct {
    const char* number;
    const char* country;
    const char* dialled;
    const char* shown;
  } cases[] = {
      {"+1 212 555 1234", "US", "1 212-555-1234", "           1 212 555-1234"},
      {"+44 20 7946 0958", "US", "011 44 20-7946-0958", "      011 44 207946 0-958"},
      {"+49 30 123456", "US", "011 49 30-123456", "        011 49 30 12-3456"},
      {"+1 212 555 1234", "GB", "00 1 212-555-1234", "        00 1 212 555-1234"},
      {"+44 20 7946 0958", "GB", "020-7946-0958", "           020 7946 0-958"},
      {"+49 30 123456", "GB", "00 49 30-123456", "         00 49 30 12-3456"},
      {"+1 212 555 1234", "DE", "00 1 212-555-1234", "        00 1 212 555-1234"},
      {"+44 20 7946 0958", "DE", "00 44 20-7946-0958", "       00 44 207946 0-958"},
      {"+49 30 123456", "DE", "030-123456", "              030 12-3456"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.number) + " from " + c.country);
    const auto dialled = dialled_from(c.number, c.country);
    ASSERT_TRUE(dialled);
    EXPECT_EQ(*dialled, c.dialled);
    EXPECT_EQ(format_phone(fit_number(*dialled).field), c.shown);
  }
  EXPECT_FALSE(dialled_from("+CALL-ME", "US"));
  EXPECT_EQ(known_country("de"), "DE");
  EXPECT_FALSE(known_country("XY"));
}

}  // namespace
}  // namespace qvnbook
