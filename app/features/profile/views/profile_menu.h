#pragma once
// The feature menu of the profile tab: cards of rows, each an icon on a
// tinted round badge, a title, an optional red dot and a forward arrow, with
// a thin divider between rows. A card may carry a section heading above it.
// A switch row ("开机自启动") shows an on/off switch in place of the arrow;
// a click turns it and then runs the action, which reads isChecked().
//
//   auto* card = new MenuCard(QStringLiteral("通用设置"));
//   card->add({QStringLiteral("notifications"), t.amber, QStringLiteral("消息通知"), [] { ... }});

#include <QAbstractButton>
#include <QColor>
#include <QFrame>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace quorvel {

class ToggleSwitch;

struct MenuEntry {
  QString icon;
  QColor iconColor;
  QString title;
  std::function<void()> action;
  bool arrow = true;
  QColor titleColor;  // invalid: the usual text colour
  bool toggle = false;  // a switch row
};

// One row: a button whose text is the entry's title.
class MenuRow : public QAbstractButton {
  Q_OBJECT
 public:
  explicit MenuRow(const MenuEntry& entry, QWidget* parent = nullptr);
  void setBadge(bool shown);
  bool badgeShown() const;
  // The switch of a switch row; nullptr on other rows.
  ToggleSwitch* toggleSwitch() const { return switch_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  QSize sizeHint() const override;

 private:
  QLabel* dot_;
  ToggleSwitch* switch_ = nullptr;
};

class MenuCard : public QWidget {
  Q_OBJECT
 public:
  explicit MenuCard(const QString& heading = QString(), QWidget* parent = nullptr);
  MenuRow* add(const MenuEntry& entry);

 private:
  QFrame* card_;
  QVBoxLayout* rows_;
  int count_ = 0;
};

}  // namespace quorvel
