// A calendar date and time of day, as the virtual clock reports it.
#pragma once

#include <cstdint>

namespace qvn::vpc {

struct DateTime {
  int year = 2026;
  int month = 1;  // 1-12
  int day = 1;    // 1-31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;

  bool operator==(const DateTime&) const = default;
};

// A real date of the Gregorian calendar from 1980 to 2099 (what DOS and the
// clock chip can hold) and a time of day.
bool is_valid(const DateTime& t);

// t moved on by the given number of hundredths of a second, across midnight,
// month ends and leap days.
DateTime advanced(const DateTime& t, std::uint64_t hundredths);

// Hundredths of a second since midnight.
std::uint32_t hundredths_of_day(const DateTime& t);

}  // namespace qvn::vpc
