// libFuzzer target: a subscription download as the profile repository reads
// it: the response's headers, then the content's own header lines.
//
// Input: the subscription URL on the first line, then header lines
// ("Name: value", names in any case, a name may repeat) up to an empty line,
// then the downloaded content. When the response brings fewer than four of
// the subscription headers, the content's header lines ("#profile-title: x")
// fill in the missing ones, as completeHeaders does. ProfileParser::parse then
// builds the profile, or refuses the headers with std::invalid_argument (an
// update interval of more hours than seconds can count included); a profile
// always has a name, and its "subscription-userinfo" reads the same through
// parseSubscriptionInfo alone.

#include "orv_singbox_plugin/features/profile/data/profile_parser.h"

#include <cstddef>
#include <cstdint>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "subscription: %s\n", what);
  std::abort();
}

const QStringList& subscriptionHeaderNames() {
  static const QStringList names{QStringLiteral("profile-title"),         QStringLiteral("content-disposition"),
                                 QStringLiteral("subscription-userinfo"), QStringLiteral("profile-update-interval"),
                                 QStringLiteral("support-url"),           QStringLiteral("profile-web-page-url")};
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  const qsizetype urlEnd = text.indexOf(QLatin1Char('\n'));
  const QString url = text.left(urlEnd).trimmed();
  qsizetype at = urlEnd < 0 ? text.size() : urlEnd + 1;

  SubscriptionHeaders headers;
  while (at < text.size()) {
    qsizetype end = text.indexOf(QLatin1Char('\n'), at);
    if (end < 0) end = text.size();
    const QString line = text.mid(at, end - at).trimmed();
    at = end + 1;
    if (line.isEmpty()) break;
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    if (colon <= 0) continue;
    headers[line.left(colon).trimmed().toLower()].append(line.mid(colon + 1).trimmed());
  }
  const QString content = at < text.size() ? text.mid(at) : QString();

  int found = 0;
  for (const QString& name : subscriptionHeaderNames()) {
    if (headers.contains(name)) ++found;
  }
  if (found < 4) {
    const SubscriptionHeaders fromContent = parseHeadersFromContent(content);
    for (auto it = fromContent.begin(); it != fromContent.end(); ++it) {
      if (!headers.contains(it.key())) headers.insert(it.key(), it.value());
    }
  }

  RemoteProfileEntity profile;
  try {
    profile = ProfileParser::parse(url, headers);
  } catch (const std::invalid_argument&) {
    return 0;
  }
  if (profile.name.trimmed().isEmpty()) fault("a profile without a name");
  const auto interval = headers.value(QStringLiteral("profile-update-interval"));
  if (interval.size() == 1) {
    const qint64 hours = interval.first().trimmed().toLongLong();
    if (hours > INT64_MAX / 3600 || hours < -(INT64_MAX / 3600)) fault("accepted an interval no seconds count holds");
  }
  const auto userInfo = headers.value(QStringLiteral("subscription-userinfo"));
  if (userInfo.size() == 1) {
    const std::optional<SubscriptionInfo> alone = ProfileParser::parseSubscriptionInfo(userInfo.first());
    if (alone.has_value() != profile.subInfo.has_value() ||
        (alone && (alone->upload != profile.subInfo->upload || alone->download != profile.subInfo->download ||
                   alone->total != profile.subInfo->total || alone->expire != profile.subInfo->expire))) {
      fault("subscription-userinfo reads differently in the profile");
    }
  }
  return 0;
}
