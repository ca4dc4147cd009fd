#pragma once
// ElevationCheck: one yes/no question about the rights of this process.
//
//   ProcessElevationCheck  whether it runs with administrator rights: on
//                          Windows the process token's elevation flag (through
//                          OpenProcessToken and GetTokenInformation), elsewhere
//                          effective user id 0. The web engine asks it (Chromium
//                          cannot start its sandbox as root).
//   TunPrivilegeCheck      whether it can open the system-wide tunnel of the TUN
//                          service mode (tun_privilege_check.h); the connection
//                          asks it.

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
