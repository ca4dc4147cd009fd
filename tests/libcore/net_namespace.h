#pragma once

// Network namespaces for the tests of the tunnel: each one made by the test under a unique
// name (`ip netns add`) and deleted with it, so nothing the tests do reaches the machine's own
// network.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace libcore_test {

// Runs `ip` with the arguments (no shell) and gives its output; a failure (exit status not 0)
// throws std::runtime_error with its error output.
std::string runIp(const std::vector<std::string>& arguments);

class NetNamespace {
 public:
  NetNamespace();
  ~NetNamespace();
  NetNamespace(const NetNamespace&) = delete;
  NetNamespace& operator=(const NetNamespace&) = delete;

  const std::string& name() const { return _name; }
  // `ip -n <name> <arguments...>`.
  std::string ip(const std::vector<std::string>& arguments) const;
  // `ip -j -n <name> <arguments...>`, read as JSON (an empty output is an empty list).
  nlohmann::json ipJson(const std::vector<std::string>& arguments) const;

  // While it lives, the calling thread is inside the namespace: sockets it opens and programs
  // it starts (they inherit the thread's namespace) belong to it.
  class Inside {
   public:
    explicit Inside(const NetNamespace& space);
    ~Inside();
    Inside(const Inside&) = delete;
    Inside& operator=(const Inside&) = delete;

   private:
    int _previous = -1;
  };

 private:
  std::string _name;
};

// Whether the tests can make namespaces and TUN devices here; the reason when not.
bool namespacesAvailable(std::string* why);

}  // namespace libcore_test
