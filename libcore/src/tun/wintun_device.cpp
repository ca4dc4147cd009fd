// Windows back end of the tunnel: a Wintun adapter (wintun.dll beside the
// core, loaded on first use) with the inbound's address and MTU, its routes
// through the IP Helper API, and the packets through a Wintun session. The
// process must be elevated (the client checks before it connects).
#if defined(_WIN32)

#include <winsock2.h>
#include <windows.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>
#include <netioapi.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "asio/use_awaitable.hpp"
#include "asio/windows/object_handle.hpp"
#include "box_logger.h"
#include "tun/tun_device.h"
#include "tun/tun_inbound.h"

namespace libcore {
namespace {

// Wintun's entry points, as its header declares them.
using AdapterHandle = void*;
using SessionHandle = void*;
struct WintunApi {
  AdapterHandle(WINAPI* createAdapter)(LPCWSTR name, LPCWSTR tunnelType, const GUID* guid);
  AdapterHandle(WINAPI* openAdapter)(LPCWSTR name);
  void(WINAPI* closeAdapter)(AdapterHandle adapter);
  void(WINAPI* getAdapterLuid)(AdapterHandle adapter, NET_LUID* luid);
  SessionHandle(WINAPI* startSession)(AdapterHandle adapter, DWORD capacity);
  void(WINAPI* endSession)(SessionHandle session);
  HANDLE(WINAPI* getReadWaitEvent)(SessionHandle session);
  BYTE*(WINAPI* receivePacket)(SessionHandle session, DWORD* size);
  void(WINAPI* releaseReceivePacket)(SessionHandle session, const BYTE* packet);
  BYTE*(WINAPI* allocateSendPacket)(SessionHandle session, DWORD size);
  void(WINAPI* sendPacket)(SessionHandle session, const BYTE* packet);
};

constexpr const wchar_t* kAdapterName = L"Quorvel";
constexpr DWORD kRingCapacity = 0x400000;  // 4 MiB, a power of two

template <typename T>
void bind(HMODULE module, T& entry, const char* name) {
  entry = reinterpret_cast<T>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
  if (!entry) throw std::runtime_error(std::string("wintun.dll has no ") + name);
}

// Loaded once, from the core's own folder or System32 only.
const WintunApi& wintun() {
  static const WintunApi api = [] {
    HMODULE module = ::LoadLibraryExW(L"wintun.dll", nullptr,
                                      LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) throw std::runtime_error("wintun.dll is not installed beside the core");
    WintunApi loaded{};
    bind(module, loaded.createAdapter, "WintunCreateAdapter");
    bind(module, loaded.openAdapter, "WintunOpenAdapter");
    bind(module, loaded.closeAdapter, "WintunCloseAdapter");
    bind(module, loaded.getAdapterLuid, "WintunGetAdapterLUID");
    bind(module, loaded.startSession, "WintunStartSession");
    bind(module, loaded.endSession, "WintunEndSession");
    bind(module, loaded.getReadWaitEvent, "WintunGetReadWaitEvent");
    bind(module, loaded.receivePacket, "WintunReceivePacket");
    bind(module, loaded.releaseReceivePacket, "WintunReleaseReceivePacket");
    bind(module, loaded.allocateSendPacket, "WintunAllocateSendPacket");
    bind(module, loaded.sendPacket, "WintunSendPacket");
    return loaded;
  }();
  return api;
}

std::runtime_error failure(const std::string& what, DWORD code) {
  return std::runtime_error(what + ": " + std::system_category().message(static_cast<int>(code)));
}

// The adapter, its routes and its session; everything goes with it.
struct Adapter {
  AdapterHandle handle = nullptr;
  SessionHandle session = nullptr;
  NET_LUID luid{};
  std::vector<MIB_IPFORWARD_ROW2> routes;

  ~Adapter() {
    for (auto& route : routes) ::DeleteIpForwardEntry2(&route);
    if (session) wintun().endSession(session);
    if (handle) wintun().closeAdapter(handle);
  }
};

class WintunDevice final : public TunDevice {
 public:
  WintunDevice(asio::any_io_executor executor, std::shared_ptr<Adapter> adapter) : _adapter(std::move(adapter)) {
    HANDLE copy = nullptr;
    const HANDLE event = wintun().getReadWaitEvent(_adapter->session);
    if (!::DuplicateHandle(::GetCurrentProcess(), event, ::GetCurrentProcess(), &copy, 0, FALSE,
                           DUPLICATE_SAME_ACCESS)) {
      throw failure("wintun: read event", ::GetLastError());
    }
    _readable = std::make_unique<asio::windows::object_handle>(executor, copy);
  }
  ~WintunDevice() override { detach(); }

  asio::awaitable<void> receive(const Take& take) override {
    if (!_readable) throw std::system_error(asio::error::bad_descriptor);
    for (int i = 0; i < 64; ++i) {
      DWORD size = 0;
      BYTE* packet = wintun().receivePacket(_adapter->session, &size);
      if (!packet) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_NO_MORE_ITEMS) break;
        throw std::system_error(static_cast<int>(error), std::system_category(), "wintun receive");
      }
      take({packet, size});
      wintun().releaseReceivePacket(_adapter->session, packet);
    }
    // Set while packets wait; once drained, wait for it again.
    co_await _readable->async_wait(asio::use_awaitable);
  }

  void send(std::span<const unsigned char> packet) override {
    BYTE* slot = wintun().allocateSendPacket(_adapter->session, static_cast<DWORD>(packet.size()));
    if (!slot) return;  // the ring is full: dropped
    std::memcpy(slot, packet.data(), packet.size());
    wintun().sendPacket(_adapter->session, slot);
  }

  void detach() override { _readable.reset(); }

 private:
  std::shared_ptr<Adapter> _adapter;
  std::unique_ptr<asio::windows::object_handle> _readable;
};

// The interface of the IPv4 default route with the lowest metric (the
// core's own traffic leaves by it), before the tunnel's routes exist.
void findEgress(OpenedTun& opened) {
  PMIB_IPFORWARD_TABLE2 table = nullptr;
  if (::GetIpForwardTable2(AF_INET, &table) != NO_ERROR) return;
  ULONG best = ~0UL;
  for (ULONG i = 0; i < table->NumEntries; ++i) {
    const MIB_IPFORWARD_ROW2& row = table->Table[i];
    if (row.DestinationPrefix.PrefixLength != 0 || row.Metric >= best) continue;
    best = row.Metric;
    opened.egressIndex = row.InterfaceIndex;
    char name[IF_MAX_STRING_SIZE + 1] = {};
    if (::ConvertInterfaceLuidToNameA(&row.InterfaceLuid, name, sizeof name) == NO_ERROR) opened.egress = name;
  }
  ::FreeMibTable(table);
}

void addRoute(Adapter& adapter, std::uint32_t prefix, int length) {
  MIB_IPFORWARD_ROW2 route;
  ::InitializeIpForwardEntry(&route);
  route.InterfaceLuid = adapter.luid;
  route.DestinationPrefix.Prefix.si_family = AF_INET;
  route.DestinationPrefix.Prefix.Ipv4.sin_addr.s_addr = htonl(prefix);
  route.DestinationPrefix.PrefixLength = static_cast<UINT8>(length);
  route.NextHop.si_family = AF_INET;
  route.Metric = 0;
  if (const DWORD error = ::CreateIpForwardEntry2(&route); error != NO_ERROR && error != ERROR_OBJECT_ALREADY_EXISTS) {
    throw failure("wintun: route", error);
  }
  adapter.routes.push_back(route);
}

}  // namespace

OpenedTun openTunDevice(asio::any_io_executor executor, const TunSettings& settings, const std::string& record) {
  OpenedTun opened;
  findEgress(opened);
  auto adapter = std::make_shared<Adapter>();
  adapter->handle = wintun().createAdapter(kAdapterName, L"Quorvel", nullptr);
  if (!adapter->handle) throw failure("wintun: cannot create the adapter", ::GetLastError());
  wintun().getAdapterLuid(adapter->handle, &adapter->luid);

  MIB_UNICASTIPADDRESS_ROW address;
  ::InitializeUnicastIpAddressEntry(&address);
  address.InterfaceLuid = adapter->luid;
  address.Address.Ipv4.sin_family = AF_INET;
  address.Address.Ipv4.sin_addr.s_addr = htonl(settings.address);
  address.OnLinkPrefixLength = static_cast<UINT8>(settings.prefix);
  address.DadState = IpDadStatePreferred;
  if (const DWORD error = ::CreateUnicastIpAddressEntry(&address);
      error != NO_ERROR && error != ERROR_OBJECT_ALREADY_EXISTS) {
    throw failure("wintun: address", error);
  }
  MIB_IPINTERFACE_ROW ipInterface;
  ::InitializeIpInterfaceEntry(&ipInterface);
  ipInterface.InterfaceLuid = adapter->luid;
  ipInterface.Family = AF_INET;
  if (::GetIpInterfaceEntry(&ipInterface) == NO_ERROR) {
    ipInterface.NlMtu = static_cast<ULONG>(settings.mtu);
    ipInterface.SitePrefixLength = 0;
    ::SetIpInterfaceEntry(&ipInterface);
  }
  if (settings.autoRoute) {
    // Two halves of the address space: more specific than any default
    // route, so nothing else needs to change and nothing needs restoring.
    addRoute(*adapter, 0x00000000, 1);
    addRoute(*adapter, 0x80000000, 1);
  }
  adapter->session = wintun().startSession(adapter->handle, kRingCapacity);
  if (!adapter->session) throw failure("wintun: cannot start a session", ::GetLastError());
  opened.device = std::make_unique<WintunDevice>(std::move(executor), adapter);
  opened.keep = adapter;
  // Wintun removes an adapter, routes included, when the process that made
  // it ends: the record only has to go.
  (void)record;
  return opened;
}

void cleanUpTunAfterCrash(const std::string& record) {
  std::error_code ignored;
  std::filesystem::remove(record, ignored);
}

}  // namespace libcore

#endif  // _WIN32
