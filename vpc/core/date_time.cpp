#include "vpc/core/date_time.h"

#include <chrono>

namespace qvn::vpc {

namespace {
constexpr std::uint64_t kHundredthsPerDay = 24ull * 60 * 60 * 100;
}

bool is_valid(const DateTime& t) {
  using namespace std::chrono;
  if (t.year < 1980 || t.year > 2099) return false;
  const year_month_day d{year{t.year}, month{static_cast<unsigned>(t.month)}, day{static_cast<unsigned>(t.day)}};
  if (t.month < 1 || t.month > 12 || t.day < 1 || !d.ok()) return false;
  return t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60 && t.second >= 0 && t.second < 60 &&
         t.hundredths >= 0 && t.hundredths < 100;
}

std::uint32_t hundredths_of_day(const DateTime& t) {
  return static_cast<std::uint32_t>(((t.hour * 60 + t.minute) * 60 + t.second) * 100 + t.hundredths);
}

DateTime advanced(const DateTime& t, std::uint64_t hundredths) {
  using namespace std::chrono;
  const std::uint64_t total = hundredths_of_day(t) + hundredths;
  const sys_days start{year{t.year} / month{static_cast<unsigned>(t.month)} / day{static_cast<unsigned>(t.day)}};
  const year_month_day d{start + days{static_cast<std::int64_t>(total / kHundredthsPerDay)}};
  std::uint64_t rest = total % kHundredthsPerDay;
  DateTime r;
  r.year = static_cast<int>(d.year());
  r.month = static_cast<int>(static_cast<unsigned>(d.month()));
  r.day = static_cast<int>(static_cast<unsigned>(d.day()));
  r.hundredths = static_cast<int>(rest % 100);
  rest /= 100;
  r.second = static_cast<int>(rest % 60);
  rest /= 60;
  r.minute = static_cast<int>(rest % 60);
  r.hour = static_cast<int>(rest / 60);
  return r;
}

}  // namespace qvn::vpc
