#pragma once
// StartRequest: what the command line asked of this start, kept in the scope
// for the window's first show (main() puts it there; a scope without one has
// the defaults).
//
//   minimized  start hidden in the tray, like the "silent_start" preference

namespace quorvel {

struct StartRequest {
  bool minimized = false;
};

}  // namespace quorvel
