#pragma once

#include <string>

namespace libcore {

// The interface the core's own traffic leaves by while a tunnel takes the
// default route: the connections to the nodes, direct and bypass traffic
// and the DNS the tunnel's queries are sent to. Each such socket is bound to
// it (SO_BINDTODEVICE on Linux, which an unprivileged process may set on a
// socket not yet bound to a device; IP_UNICAST_IF on Windows), so the route
// lookup skips the tunnel's default route through another device and the
// traffic cannot loop back into the tunnel. Empty: no tunnel, nothing bound.
// Process-wide, like the tunnel: one engine runs at a time.
void setEgressInterface(const std::string& name, unsigned index);
std::string egressInterface();

// Binds a socket just opened for outbound traffic; a no-op without a tunnel.
// `ipv6`: the socket's family. Best effort: a failure is logged once per
// tunnel and the socket stays as it was.
void bindToEgress(int descriptor, bool ipv6);

}  // namespace libcore
