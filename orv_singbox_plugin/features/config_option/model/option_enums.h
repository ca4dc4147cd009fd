#pragma once
// The enumerations of the core option record, with their stored texts (the
// preference store) and their JSON texts (the record handed to the core).
//
// They live in quorvel::singbox because two of them share their names with
// other types of the code base: the core's LogLevel (not the logger's) and the
// routing Region (not the service regions shown to the user).
//
//   storedText(v)            the text kept in the preference store
//   jsonText(v)              the text written into the option record
//   fromStoredText<E>(text)  the value, or nothing when the text names none

#include <QString>

#include <array>
#include <optional>
#include <utility>

namespace quorvel::singbox {

enum class ServiceMode { proxy, systemProxy, tun, tunService };
enum class IPv6Mode { disable, enable, prefer, only };
enum class DomainStrategy { automatic, preferIpv6, preferIpv4, ipv4Only, ipv6Only };
enum class TunImplementation { mixed, system, gvisor };
enum class MuxProtocol { h2mux, smux, yamux };
enum class WarpDetourMode { proxyOverWarp, warpOverProxy };
enum class LogLevel { trace, debug, info, warn, error, fatal, panic };
enum class Region { ir, cn, ru, af, other };
enum class RuleNetwork { tcpAndUdp, tcp, udp };
enum class RuleOutbound { proxy, bypass, block };

// Each enumeration's values in declaration order with (stored text, JSON text).
template <typename E>
struct EnumTexts;

#define QUORVEL_ENUM_TEXTS(E, N)                                          \
  template <>                                                             \
  struct EnumTexts<E> {                                                   \
    static const std::array<std::pair<const char*, const char*>, N>& all(); \
    static QString typeName() { return QStringLiteral(#E); }              \
  };
QUORVEL_ENUM_TEXTS(ServiceMode, 4)
QUORVEL_ENUM_TEXTS(IPv6Mode, 4)
QUORVEL_ENUM_TEXTS(DomainStrategy, 5)
QUORVEL_ENUM_TEXTS(TunImplementation, 3)
QUORVEL_ENUM_TEXTS(MuxProtocol, 3)
QUORVEL_ENUM_TEXTS(WarpDetourMode, 2)
QUORVEL_ENUM_TEXTS(LogLevel, 7)
QUORVEL_ENUM_TEXTS(Region, 5)
QUORVEL_ENUM_TEXTS(RuleNetwork, 3)
QUORVEL_ENUM_TEXTS(RuleOutbound, 3)
#undef QUORVEL_ENUM_TEXTS

template <typename E>
QString storedText(E value) {
  return QString::fromLatin1(EnumTexts<E>::all()[static_cast<size_t>(value)].first);
}

template <typename E>
QString jsonText(E value) {
  return QString::fromLatin1(EnumTexts<E>::all()[static_cast<size_t>(value)].second);
}

template <typename E>
std::optional<E> fromStoredText(const QString& text) {
  const auto& all = EnumTexts<E>::all();
  for (size_t i = 0; i < all.size(); ++i) {
    if (text == QLatin1String(all[i].first)) return static_cast<E>(i);
  }
  return std::nullopt;
}

template <typename E>
std::optional<E> fromJsonText(const QString& text) {
  const auto& all = EnumTexts<E>::all();
  for (size_t i = 0; i < all.size(); ++i) {
    if (text == QLatin1String(all[i].second)) return static_cast<E>(i);
  }
  return std::nullopt;
}

}  // namespace quorvel::singbox
