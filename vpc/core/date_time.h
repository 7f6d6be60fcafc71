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
};

}  // namespace qvn::vpc
