#pragma once
// ElevationCheck: whether this process runs with administrator rights
// (Windows: the process token's elevation flag, through OpenProcessToken and
// GetTokenInformation; elsewhere: effective user id 0).

namespace quorvel {

class ElevationCheck {
 public:
  virtual ~ElevationCheck() = default;
  virtual bool elevated() const = 0;
};

class ProcessElevationCheck : public ElevationCheck {
 public:
  bool elevated() const override;
};

}  // namespace quorvel
