/*
 * Builds the cards that show the device limit, the current device and another device. The two
 * device cards are filled in once at construction, while the limit card is fed through display,
 * which switches its InlineState between loading, error and text. They share the helpers at the
 * top for card style, badge and labels. The cards carry out nothing themselves: clicks are handed
 * on through retry and deleteAsked.
 */
#include "device_cards.h"

#include "app/core/theme/app_theme.h"
#include "app/core/theme/material_icons.h"
#include "app/features/common/views/inline_state.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

const AppTheme& theme() { return AppTheme::lightTheme(); }

QLabel* plainLabel(const QString& text, const QString& style) {
  auto* label = new QLabel(text);
  // Device names and the limit come from the service; plain format keeps markup in such text from
  // being rendered.
  label->setTextFormat(Qt::PlainText);
  label->setStyleSheet(style);
  return label;
}

void makeCard(QFrame* card, const QString& name) {
  card->setObjectName(name);
  // The rule is tied to the object name set above, so the white ground and round corners stay off
  // the labels inside, which are frames too.
  card->setStyleSheet(QStringLiteral("QFrame#%1 { background: white; border-radius: 16px; }").arg(name));
}

// The platform icon on a round tinted badge.
QLabel* iconBadge(const QString& icon, const QColor& colour) {
  auto* badge = new QLabel();
  badge->setFixedSize(44, 44);
  badge->setAlignment(Qt::AlignCenter);
  QColor ground = colour;
  // The ground is the icon's own colour at alpha 28 of 255, about 11 percent; the radius of 22
  // below is half the side, which makes the badge a circle.
  ground.setAlpha(28);
  badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 22px;").arg(AppTheme::css(ground)));
  badge->setPixmap(MaterialIcons::pixmap(icon, colour, 24));
  return badge;
}

// A one-line text cut with "…" where the room ends; text() stays the whole text.
class ElidedLabel : public QLabel {
 public:
  explicit ElidedLabel(const QString& text) : QLabel(text), whole_(text) {
    setTextFormat(Qt::PlainText);
    // Ignoring the width hint lets the layout make the label narrower than its text. Otherwise a
    // long name would set the minimum width of the card and would not be cut.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setToolTip(text);
  }
  const QString& whole() const { return whole_; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    // The label's own text becomes the cut form, so each cut starts from whole_: cutting the
    // already shortened text could not bring letters back when the label grows.
    setText(fontMetrics().elidedText(whole_, Qt::ElideRight, contentsRect().width()));
  }

 private:
  QString whole_;
};

// Name over "最近登录: ...".
QVBoxLayout* nameAndTime(QLabel* name, QLabel* lastSeen) {
  // The layout has no parent yet; the caller's addLayout takes it over, and the two labels with
  // it.
  auto* column = new QVBoxLayout();
  column->setSpacing(4);
  column->addWidget(name);
  column->addWidget(lastSeen);
  return column;
}

QLabel* nameLabel(const QString& name) {
  auto* label = new ElidedLabel(name);
  label->setStyleSheet(
      QStringLiteral("font-size: 15px; font-weight: 600; color: %1;").arg(AppTheme::css(theme().textPrimary)));
  return label;
}

// The cards hold their names as plain QLabel pointers, so the cast finds out whether the label
// keeps a longer text than it shows.
QString wholeText(const QLabel* label) {
  auto* elided = dynamic_cast<const ElidedLabel*>(label);
  return elided ? elided->whole() : label->text();
}

QLabel* lastSeenLabel(const QString& time) {
  return plainLabel(QStringLiteral("最近登录: ") + time,
                    QStringLiteral("font-size: 12px; color: %1;").arg(AppTheme::css(theme().textSecondary)));
}

}  // namespace

// Windows and linux share one icon; unknown, and a value outside the enumerators, get the general
// one after the switch.
QString devicePlatformIcon(DevicePlatform platform) {
  switch (platform) {
    case DevicePlatform::android: return QStringLiteral("smartphone");
    case DevicePlatform::ios: return QStringLiteral("phone_iphone");
    case DevicePlatform::macos: return QStringLiteral("laptop_mac");
    case DevicePlatform::windows:
    case DevicePlatform::linux: return QStringLiteral("desktop_windows");
    case DevicePlatform::unknown: break;
  }
  return QStringLiteral("devices");
}

// ---------------------------------------------------------------- limit

DeviceLimitCard::DeviceLimitCard(QWidget* parent) : QFrame(parent), rule_(new QLabel()) {
  const AppTheme& t = theme();
  makeCard(this, QStringLiteral("DeviceLimitCard"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 14, 16, 10);
  column->setSpacing(6);
  auto* heading = new QHBoxLayout();
  heading->setSpacing(6);
  auto* icon = new QLabel();
  icon->setPixmap(MaterialIcons::pixmap(QStringLiteral("info_outline"), t.primary, 18));
  heading->addWidget(icon);
  heading->addWidget(
      plainLabel(QStringLiteral("设备限制"),
                 QStringLiteral("font-size: 16px; font-weight: 700; color: %1;").arg(AppTheme::css(t.textPrimary))));
  heading->addStretch(1);
  column->addLayout(heading);
  rule_->setTextFormat(Qt::PlainText);
  rule_->setWordWrap(true);
  rule_->setStyleSheet(QStringLiteral("font-size: 13px; color: %1;").arg(AppTheme::css(t.textSecondary)));
  // The label is handed to the InlineState and not added to the column, so display can choose
  // through state_ what is seen in its place.
  state_ = new InlineState(rule_);
  // The card does not load anything; whoever listens to it has to ask again and call display with
  // the outcome.
  connect(state_, &InlineState::retry, this, &DeviceLimitCard::retry);
  column->addWidget(state_);
}

// Loading and error are ruled out first, so value() is read only in the remaining case, where
// there is a text.
void DeviceLimitCard::display(const AsyncValue<QString>& rule) {
  if (rule.isLoading()) {
    state_->showLoading();
  } else if (rule.hasError()) {
    state_->showError(rule.errorMessage(), true);
  } else {
    // A loaded rule can be empty, as readDeviceRule gives for an object without "value"; the
    // placeholder is then shown as content.
    rule_->setText(rule.value().isEmpty() ? QStringLiteral("加载中...") : rule.value());
    state_->showContent();
  }
}

// Gives the text last set, placeholder included. During loading or after an error that is still
// the earlier text, and empty before the first one.
QString DeviceLimitCard::ruleText() const { return rule_->text(); }

// ---------------------------------------------------------------- this device

CurrentDeviceCard::CurrentDeviceCard(const std::optional<DeviceModel>& device, QWidget* parent)
    : QFrame(parent),
      icon_(devicePlatformIcon(device ? device->platform : DevicePlatform::unknown)),
      name_(nameLabel(device ? device->displayName() : QStringLiteral("未知设备"))),
      lastSeen_(lastSeenLabel(device ? device->lastSeenText() : QStringLiteral("--"))) {
  const AppTheme& t = theme();
  makeCard(this, QStringLiteral("CurrentDeviceCard"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 14, 16, 14);
  row->setSpacing(12);
  // icon_ holds the icon's name, not a picture; without a device it is the one for an unknown
  // platform.
  row->addWidget(iconBadge(icon_, t.primary));
  // The stretch gives this column the width left over by the badge and the tag, which is the room
  // the name is cut to.
  row->addLayout(nameAndTime(name_, lastSeen_), 1);
  QColor ground = t.secondary;
  // The tag's ground is its text colour at alpha 30 of 255, about 12 percent.
  ground.setAlpha(30);
  row->addWidget(plainLabel(QStringLiteral("当前设备"),
                            QStringLiteral("font-size: 11px; font-weight: 600; color: %1; background: %2; "
                                           "border-radius: 8px; padding: 3px 8px;")
                                .arg(AppTheme::css(t.secondary), AppTheme::css(ground))),
                 0, Qt::AlignVCenter);
}

// Gives the full name even while the label shows it cut.
QString CurrentDeviceCard::name() const { return wholeText(name_); }
// Gives the label's text with its prefix, so without a time it is "最近登录: --".
QString CurrentDeviceCard::lastSeen() const { return lastSeen_->text(); }

// ---------------------------------------------------------------- another device

DeviceRow::DeviceRow(const DeviceModel& device, bool deletable, QWidget* parent)
    : QFrame(parent),
      device_(device),
      icon_(devicePlatformIcon(device.platform)),
      name_(nameLabel(device.displayName())),
      lastSeen_(lastSeenLabel(device.lastSeenText())) {
  const AppTheme& t = theme();
  makeCard(this, QStringLiteral("DeviceRow"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 12, 12, 12);
  row->setSpacing(12);
  // The grey badge sets other devices apart from the current one, whose badge is in the primary
  // colour.
  row->addWidget(iconBadge(icon_, t.textSecondary));
  row->addLayout(nameAndTime(name_, lastSeen_), 1);
  // A row that may not be deleted gets no button at all, not a disabled one. The decision is the
  // caller's; the device is not examined for it here.
  if (deletable) {
    delete_ = new QPushButton(QStringLiteral("删除设备"));
    delete_->setCursor(Qt::PointingHandCursor);
    delete_->setFixedHeight(32);
    delete_->setStyleSheet(QStringLiteral("QPushButton { background: white; color: %1; border: 1px solid %2; "
                                          "border-radius: 8px; padding: 0 12px; font-size: 13px; }")
                               .arg(AppTheme::css(t.error), AppTheme::css(t.errorOutline)));
    // The row only passes the click on and stays in place; revoking the device and removing the
    // row are up to the receiver.
    connect(delete_, &QPushButton::clicked, this, &DeviceRow::deleteAsked);
    row->addWidget(delete_, 0, Qt::AlignVCenter);
  }
}

QString DeviceRow::name() const { return wholeText(name_); }
QString DeviceRow::lastSeen() const { return lastSeen_->text(); }

}  // namespace quorvel
