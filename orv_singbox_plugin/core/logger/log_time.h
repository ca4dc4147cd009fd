#pragma once
// The time of a log line without Qt: "HH:mm:ss.mmm" in local time, followed
// by three more digits of microseconds when those are not zero.

#include <chrono>
#include <string>

namespace quorvel {

std::string logTimeText(std::chrono::system_clock::time_point time);

}  // namespace quorvel
