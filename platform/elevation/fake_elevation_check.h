#pragma once
// FakeElevationCheck: an elevation check for tests that answers as told and
// counts the questions.

#include "elevation_check.h"

namespace quorvel {

class FakeElevationCheck : public ElevationCheck {
 public:
  explicit FakeElevationCheck(bool elevated) : elevated_(elevated) {}
  bool elevated() const override {
    ++asked;
    return elevated_;
  }
  mutable int asked = 0;

 private:
  bool elevated_;
};

}  // namespace quorvel
