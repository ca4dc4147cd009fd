#pragma once
// QuorvelApp: the root view. It owns the router with the route table and the
// global redirect (onboarding first, then sign-in), and mounts it in the
// window. Screens of later features register their routes through router().

#include "app/core/router/router.h"
#include "orv_singbox_plugin/core/utils/app_scope.h"

#include <QObject>

#include <optional>

namespace quorvel {

class QuorvelApp : public QObject {
  Q_OBJECT
 public:
  explicit QuorvelApp(AppScope& scope);

  Router& router() { return router_; }
  // Mounts the router in the window and goes to the initial location.
  void start(const QString& initialLocation = QStringLiteral("/"));

  // The redirect for `location` given the two stored flags; nothing = stay.
  static std::optional<QString> redirectFor(const QString& location, bool onboardingCompleted, bool loggedIn);

 private:
  void registerRoutes();
  bool flag(const char* key) const;

  AppScope& scope_;
  Router router_;
};

}  // namespace quorvel
