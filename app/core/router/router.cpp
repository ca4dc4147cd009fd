/*
 * Maps locations to screens and keeps them on a stack whose widgets sit in a QStackedWidget. go()
 * replaces the stack, push() adds to it and pop() goes back; each passes its location through
 * resolve(), where the redirect can send it elsewhere. A navigation that succeeds ends by emitting
 * locationChanged, and one that finds no route leaves the stack as it was.
 */
#include "router.h"

#include "orv_singbox_plugin/core/logger/logger.h"

#include <QUrl>

namespace quorvel {

namespace {

const Logger& log() {
  static const Logger logger(QStringLiteral("Router"));
  return logger;
}

// Routes are keyed by path alone, so the query and fragment are dropped: "/a?x=1" looks up "/a".
QString pathOf(const QString& location) { return QUrl(location).path(); }

}  // namespace

Router::Router(QObject* parent) : QObject(parent), view_(new QStackedWidget()) {
  view_->setObjectName(QStringLiteral("RouterView"));
}

Router::~Router() {
  // The view normally belongs to the window; delete it only when it has no parent.
  if (view_ && !view_->parentWidget()) delete view_.data();
}

void Router::addRoute(const QString& path, ScreenFactory factory) { routes_[path] = std::move(factory); }

void Router::addShellRoute(const QStringList& paths, std::function<QWidget*()> factory) {
  shellPaths_ = paths;
  shellFactory_ = std::move(factory);
}

bool Router::hasRoute(const QString& path) const { return routes_.count(path) || shellPaths_.contains(path); }

std::optional<QString> Router::resolve(const QString& location) const {
  QString current = location;
  for (int redirects = 0;; ++redirects) {
    std::optional<QString> next = redirect_ ? redirect_(current) : std::nullopt;
    if (!next || *next == current) return current;
    // Up to maxRedirects replacements are applied, and asking for one more gives up. This ends a
    // cycle such as "/a" to "/b" and back.
    if (redirects == maxRedirects) {
      log().warning(QStringLiteral("too many redirects navigating to ") + location);
      return std::nullopt;
    }
    current = *next;
  }
}

QWidget* Router::build(const QString& location, const QVariantMap& args) {
  const QString path = pathOf(location);
  // Shell paths are tested first, so they win over a route registered under the same path. The
  // shell factory does not receive args.
  if (shellPaths_.contains(path)) {
    QWidget* shell = shellFactory_();
    if (auto* s = dynamic_cast<ShellScreen*>(shell)) s->setLocation(path);
    return shell;
  }
  auto it = routes_.find(path);
  if (it == routes_.end()) return nullptr;
  return it->second(args);
}

void Router::show(QWidget* screen) {
  // addWidget makes the view the parent of the screen, which then owns it.
  view_->addWidget(screen);
  view_->setCurrentWidget(screen);
  screen->setFocus();
}

bool Router::go(const QString& location, const QVariantMap& args) {
  auto target = resolve(location);
  if (!target) return false;
  const QString path = pathOf(*target);
  if (!hasRoute(path)) {
    log().warning(QStringLiteral("no route for ") + *target);
    return false;
  }
  // Between shell locations the shell screen stays and changes its tab.
  if (shellPaths_.contains(path) && stack_.size() >= 1 && stack_.front().screen &&
      shellPaths_.contains(pathOf(stack_.front().location))) {
    while (stack_.size() > 1) pop();
    // The entry keeps the full location, query included, while the shell is told only the path.
    stack_.front().location = *target;
    if (auto* s = dynamic_cast<ShellScreen*>(stack_.front().screen.data())) s->setLocation(path);
    view_->setCurrentWidget(stack_.front().screen);
    emit locationChanged(*target);
    return true;
  }
  // Built before the old stack is torn down, so a factory that gives nothing leaves the current
  // screen in place.
  QWidget* screen = build(*target, args);
  if (!screen) return false;
  for (auto& e : stack_) {
    if (e.screen) {
      view_->removeWidget(e.screen);
      // removeWidget does not delete the screen. Deletion waits for the event loop because this
      // call may come from a handler inside that very screen.
      e.screen->deleteLater();
    }
  }
  stack_.clear();
  stack_.push_back({*target, screen});
  show(screen);
  emit locationChanged(*target);
  return true;
}

bool Router::push(const QString& location, const QVariantMap& args) {
  auto target = resolve(location);
  if (!target) return false;
  if (!hasRoute(pathOf(*target))) {
    log().warning(QStringLiteral("no route for ") + *target);
    return false;
  }
  // Unlike go(), this builds a new screen even for a shell path, and the screens below stay alive
  // with their state.
  QWidget* screen = build(*target, args);
  if (!screen) return false;
  stack_.push_back({*target, screen});
  show(screen);
  emit locationChanged(*target);
  return true;
}

void Router::pop() {
  // The last entry stays, so going back never empties the view.
  if (stack_.size() <= 1) return;
  // Going back is a navigation too: the screen below may no longer be
  // allowed (signed out meanwhile), and then the redirect decides.
  const QString below = stack_[stack_.size() - 2].location;
  auto target = resolve(below);
  if (!target) return;
  if (*target != below) {
    go(*target);
    return;
  }
  // Copied out because pop_back destroys the entry while its screen still has to be removed.
  Entry top = stack_.back();
  stack_.pop_back();
  if (top.screen) {
    view_->removeWidget(top.screen);
    top.screen->deleteLater();
  }
  if (stack_.back().screen) view_->setCurrentWidget(stack_.back().screen);
  emit locationChanged(stack_.back().location);
}

// Gives the location after redirects, not the one asked for, and an empty string before the first
// navigation.
QString Router::location() const { return stack_.empty() ? QString() : stack_.back().location; }

QWidget* Router::topmost() const { return stack_.empty() ? nullptr : stack_.back().screen.data(); }

}  // namespace quorvel
