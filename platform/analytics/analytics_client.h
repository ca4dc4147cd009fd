#pragma once
// AnalyticsClient: the usage-analytics client of the desktop build. It keeps
// what it was initialised with and the page-collection mode, and sends
// nothing anywhere.

#include <QString>

namespace quorvel {

class AnalyticsClient {
 public:
  void init(const QString& appKey, const QString& otherPlatformKey, const QString& channel);
  void setManualPageCollection(bool manual) { manualPages_ = manual; }

  bool initialised() const { return initialised_; }
  bool manualPageCollection() const { return manualPages_; }
  const QString& channel() const { return channel_; }

 private:
  bool initialised_ = false;
  bool manualPages_ = false;
  QString appKey_;
  QString channel_;
};

}  // namespace quorvel
