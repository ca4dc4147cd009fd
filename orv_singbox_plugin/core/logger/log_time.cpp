/*
 * Turns a clock reading into log text by splitting it into whole seconds, for the calendar
 * conversion, and a microsecond remainder, for the digits after the point.
 */
#include "log_time.h"

#include <cstdio>
#include <ctime>

namespace quorvel {

std::string logTimeText(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  auto micros = duration_cast<microseconds>(time.time_since_epoch()).count();
  std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
  long long fraction = micros % 1000000;
  // Integer division truncates toward zero, so one microsecond before 1970 gives second 0 and
  // fraction -1; this turns it into second -1 and fraction 999999.
  if (fraction < 0) {
    fraction += 1000000;
    seconds -= 1;
  }
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &seconds);  // the C runtime of Windows has no localtime_r
#else
  localtime_r(&seconds, &local);
#endif
  char buf[32];
  int n = std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03lld", local.tm_hour, local.tm_min,
                        local.tm_sec, fraction / 1000);
  // A fraction of 5042 has already printed ".005"; this appends "042".
  if (fraction % 1000 != 0) std::snprintf(buf + n, sizeof buf - n, "%03lld", fraction % 1000);
  return buf;
}

}  // namespace quorvel
