#pragma once
// Router: the one navigation stack of the window.
//
//   go(location)    replaces the whole stack with the screen of that location;
//   push(location)  opens it on top; pop() closes the top screen.
//
// Every navigation, going back included, first passes the redirect guard,
// which may send it elsewhere (at most 5 redirects in a row; a sixth refuses
// the navigation). A pop whose screen below is redirected goes there instead.
// Shell routes ("/home", "/subscription", "/profile") share one screen: going
// between them keeps that screen and only tells it the new location, so the
// tabs keep their state. Unknown locations are refused and logged.

#include <QObject>
#include <QPointer>
#include <QStackedWidget>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace quorvel {

class Router;

// A screen that hosts several shell locations.
class ShellScreen {
 public:
  virtual ~ShellScreen() = default;
  virtual void setLocation(const QString& location) = 0;
};

class Router : public QObject {
  Q_OBJECT
 public:
  using ScreenFactory = std::function<QWidget*(const QVariantMap& args)>;
  using Redirect = std::function<std::optional<QString>(const QString& location)>;
  static constexpr int maxRedirects = 5;

  explicit Router(QObject* parent = nullptr);
  ~Router() override;

  // The widget that shows the topmost screen; the window lays it out.
  QStackedWidget* view() const { return view_.data(); }

  void addRoute(const QString& path, ScreenFactory factory);
  // Paths served by one shared screen, built by `factory` on first use.
  void addShellRoute(const QStringList& paths, std::function<QWidget*()> factory);
  void setRedirect(Redirect redirect) { redirect_ = std::move(redirect); }
  bool hasRoute(const QString& path) const;

  bool go(const QString& location, const QVariantMap& args = {});
  bool push(const QString& location, const QVariantMap& args = {});
  void pop();

  // The location of the topmost screen ("" before the first navigation).
  QString location() const;
  QWidget* topmost() const;
  int depth() const { return int(stack_.size()); }

 signals:
  void locationChanged(const QString& location);

 private:
  struct Entry {
    QString location;
    QPointer<QWidget> screen;
  };
  std::optional<QString> resolve(const QString& location) const;
  QWidget* build(const QString& location, const QVariantMap& args);
  void show(QWidget* screen);

  QPointer<QStackedWidget> view_;
  std::map<QString, ScreenFactory> routes_;
  QStringList shellPaths_;
  std::function<QWidget*()> shellFactory_;
  Redirect redirect_;
  std::vector<Entry> stack_;
};

}  // namespace quorvel
