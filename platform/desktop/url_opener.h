#pragma once
// UrlOpener: hands a web address to the operating system (the user's
// browser). Only http and https addresses are ever handed over: an address
// from the service with any other scheme (file:, javascript:, a custom
// handler) could run or open something on the machine, so it is refused like
// an unparsable one.
//
//   if (!isWebAddress(url)) show(invalidLinkText);
//   else if (!opener.open(url)) fallBack();

#include <QUrl>

namespace quorvel {

// A valid absolute http or https address with a host.
bool isWebAddress(const QUrl& url);

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Opens `url` outside the application; false when it is not a web address
  // or the system refused.
  virtual bool open(const QUrl& url) = 0;
};

// QDesktopServices.
class DesktopUrlOpener : public UrlOpener {
 public:
  bool open(const QUrl& url) override;
};

}  // namespace quorvel
