/*
 * Lays out the card once in the constructor and afterwards changes only texts, icons, colours and
 * visibility. Everything that can alter the picture ends in refresh(): the changed signals of
 * auth_, vip_ and status_, the show event, and a timer that runs while the card is shown. A tap
 * goes the other way: onCheckinTap() starts the check-in on status_, whose signals redraw the
 * button while the coroutine waits, and the outcome leaves as checkedIn(). The text accessors read
 * the labels back, so they report what the last refresh() put there.
 */
#include "profile_header_card.h"

#include "app/core/theme/app_theme.h"
#include "app/core/theme/material_icons.h"
#include "app/features/profile/state/checkin_status.h"
#include "app/features/profile/state/vip_status.h"

#include "orv_singbox_plugin/core/utils/detached.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

const AppTheme& theme() { return AppTheme::lightTheme(); }

QLabel* plainLabel(const QString& style, const QString& text = QString()) {
  auto* label = new QLabel(text);
  // QLabel guesses the format by default and would render markup. Account names come from user
  // data, so they have to be shown literally.
  label->setTextFormat(Qt::PlainText);
  label->setStyleSheet(style);
  return label;
}

// Draws the picture through a circular clip onto a transparent pixmap, so the corners let the
// card's gradient show. If the resource cannot be loaded, a plain disc in the theme colour takes
// its place and the ring is still drawn.
QPixmap roundAvatar(int size) {
  QPixmap source(QStringLiteral(":/assets/images/avatar.png"));
  QPixmap round(size, size);
  round.fill(Qt::transparent);
  QPainter p(&round);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath circle;
  circle.addEllipse(0, 0, size, size);
  p.setClipPath(circle);
  if (source.isNull()) {
    p.fillRect(round.rect(), theme().primaryLight);
  } else {
    p.drawPixmap(round.rect(), source.scaled(size, size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
  }
  // The ring is drawn without the clip, which would otherwise cut into its smooth outer edge. It
  // is inset by half the pen width: for size 56 the ellipse runs from 1 to 55, and the 2 px pen
  // covers 0 to 56, just inside the pixmap.
  p.setClipping(false);
  p.setPen(QPen(Qt::white, 2));
  p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
  return round;
}

}  // namespace

// The widgets are created without a parent and get one when their layout is attached to the card
// or to a container inside it. A widget added to this list but to no layout would stay parentless,
// so it would never appear in the card and nothing would delete it.
ProfileHeaderCard::ProfileHeaderCard(std::shared_ptr<Auth> auth, std::shared_ptr<VipStatus> vip,
                                     std::shared_ptr<CheckinStatus> checkin, Auth::Clock clock, QWidget* parent)
    : QFrame(parent),
      auth_(std::move(auth)),
      vip_(std::move(vip)),
      status_(std::move(checkin)),
      clock_(std::move(clock)),
      title_(plainLabel(QStringLiteral("font-size: 18px; font-weight: 700; color: white;"))),
      badge_(plainLabel(QStringLiteral("font-size: 10px; color: %1; background: %2; border-radius: 7px; padding: 1px 6px;")
                            .arg(AppTheme::css(theme().goldDeep), AppTheme::css(theme().goldPale)),
                        QStringLiteral("尊享会员"))),
      account_(plainLabel(QStringLiteral("font-size: 13px; color: %1;").arg(AppTheme::css(theme().onPrimaryMuted)))),
      remaining_(new QWidget()),
      remainingLabel_(plainLabel(QStringLiteral("font-size: 11px; color: %1;").arg(AppTheme::css(theme().onPrimaryMuted)))),
      remainingValue_(plainLabel(QStringLiteral("font-size: 15px; font-weight: 700; color: white;"))),
      checkin_(new QPushButton()),
      checkinIcon_(new QLabel()),
      checkinTitle_(plainLabel(QString())),
      checkinSubtitle_(plainLabel(QString())),
      checkinArrow_(new QLabel()),
      freePanel_(new QFrame()),
      countdown_(plainLabel(QStringLiteral("font-size: 26px; font-weight: 800; color: %1; font-family: 'DejaVu Sans Mono', monospace;")
                                .arg(AppTheme::css(theme().secondary)))) {
  setObjectName(QStringLiteral("ProfileHeaderCard"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(18, 18, 18, 16);
  column->setSpacing(14);

  auto* top = new QHBoxLayout();
  top->setSpacing(12);
  auto* avatar = new QLabel();
  avatar->setPixmap(roundAvatar(56));
  avatar->setFixedSize(56, 56);
  top->addWidget(avatar);
  auto* who = new QVBoxLayout();
  who->setSpacing(4);
  auto* titleRow = new QHBoxLayout();
  titleRow->setSpacing(6);
  titleRow->addWidget(title_);
  titleRow->addWidget(badge_, 0, Qt::AlignVCenter);
  titleRow->addStretch(1);
  who->addLayout(titleRow);
  // With the Ignored policy the label's text has no say in the width, so a long e-mail address
  // cannot widen the card or push the remaining time out of it.
  account_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  who->addWidget(account_);
  top->addLayout(who, 1);
  auto* remaining = new QVBoxLayout(remaining_);
  remaining->setContentsMargins(0, 0, 0, 0);
  remaining->setSpacing(2);
  remaining->addWidget(remainingLabel_, 0, Qt::AlignRight);
  remaining->addWidget(remainingValue_, 0, Qt::AlignRight);
  top->addWidget(remaining_);
  column->addLayout(top);

  checkin_->setObjectName(QStringLiteral("CheckinButton"));
  // A QPushButton takes its size hint from its own text, which is empty here, and not from the
  // layout placed inside it. Without a fixed height the icon and the two lines of text would be
  // squeezed.
  checkin_->setFixedHeight(52);
  checkin_->setCursor(Qt::PointingHandCursor);
  auto* inside = new QHBoxLayout(checkin_);
  inside->setContentsMargins(14, 6, 12, 6);
  inside->setSpacing(10);
  inside->addWidget(checkinIcon_);
  auto* words = new QVBoxLayout();
  words->setSpacing(0);
  words->addWidget(checkinTitle_);
  words->addWidget(checkinSubtitle_);
  inside->addLayout(words, 1);
  inside->addWidget(checkinArrow_);
  // The labels cover most of the button's surface. Letting mouse events pass through them makes a
  // press anywhere on the button count as a click on it.
  for (QLabel* part : {checkinIcon_, checkinTitle_, checkinSubtitle_, checkinArrow_}) {
    part->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  connect(checkin_, &QPushButton::clicked, this, &ProfileHeaderCard::onCheckinTap);
  column->addWidget(checkin_);

  freePanel_->setObjectName(QStringLiteral("FreeVipPanel"));
  // The selector names the panel because QLabel is a QFrame too: a bare QFrame rule would also
  // give the labels inside the white ground and the rounded corners.
  freePanel_->setStyleSheet(QStringLiteral("QFrame#FreeVipPanel { background: white; border-radius: 12px; }"));
  auto* panel = new QVBoxLayout(freePanel_);
  panel->setContentsMargins(14, 10, 14, 10);
  panel->setSpacing(6);
  auto* panelTop = new QHBoxLayout();
  panelTop->setSpacing(6);
  panelTop->addWidget(plainLabel(QStringLiteral("font-size: 11px; color: %1; background: %2; border-radius: 8px; "
                                                "padding: 1px 8px;")
                                     .arg(AppTheme::css(theme().secondary), AppTheme::css(theme().wechatGround)),
                                 QStringLiteral("● 免费会员")));
  panelTop->addStretch(1);
  auto* timer = new QLabel();
  timer->setPixmap(MaterialIcons::pixmap(QStringLiteral("timer"), theme().textSecondary, 16));
  panelTop->addWidget(timer);
  panelTop->addWidget(plainLabel(QStringLiteral("font-size: 12px; color: %1;").arg(AppTheme::css(theme().textSecondary)),
                                 QStringLiteral("会员剩余时间")));
  panel->addLayout(panelTop);
  panel->addWidget(countdown_, 0, Qt::AlignHCenter);
  auto* note = new QHBoxLayout();
  note->setSpacing(4);
  auto* info = new QLabel();
  info->setPixmap(MaterialIcons::pixmap(QStringLiteral("info_outline"), theme().muted, 14));
  note->addStretch(1);
  note->addWidget(info);
  note->addWidget(plainLabel(QStringLiteral("font-size: 11px; color: %1;").arg(AppTheme::css(theme().muted)),
                             QStringLiteral("时间到期后将无法使用加速服务")));
  note->addStretch(1);
  panel->addLayout(note);
  column->addWidget(freePanel_);

  ticks_.setInterval(1000);
  connect(&ticks_, &QTimer::timeout, this, &ProfileHeaderCard::refresh);
  // Each source feeds a different part: auth_ the account and the times, status_ the button, vip_
  // the tier. VipStatus publishes its own change after an Auth change, so listening to Auth alone
  // could leave an outdated tier on screen.
  connect(auth_.get(), &Observable::changed, this, &ProfileHeaderCard::refresh);
  connect(status_.get(), &Observable::changed, this, &ProfileHeaderCard::refresh);
  connect(vip_.get(), &Observable::changed, this, &ProfileHeaderCard::refresh);
  // Fills the labels before the first show, so the accessors and the size hint have real content.
  // The timer is not started here; showEvent() does that.
  refresh();
}

QDateTime ProfileHeaderCard::now() const { return clock_ ? clock_() : QDateTime::currentDateTime(); }

// Splits the whole seconds left into fields. For 18429 s: 18429 / 3600 = 5, 18429 / 60 = 307 and
// 307 % 60 = 7, 18429 % 60 = 9, giving "05:07:09". The hours are not reduced by days, and padding
// only adds digits, so 123 stays "123".
QString ProfileHeaderCard::countdownText(const QDateTime& expiry, const QDateTime& now) {
  const qint64 seconds = now.secsTo(expiry);
  if (seconds <= 0) return {};
  auto two = [](qint64 n) { return QString::number(n).rightJustified(2, QLatin1Char('0')); };
  return two(seconds / 3600) + QLatin1Char(':') + two(seconds / 60 % 60) + QLatin1Char(':') + two(seconds % 60);
}

// Sets every changing part anew on each call, so it does not depend on what was shown before and
// may run at any time, hidden or not. The clock is read once and used for both the remaining time
// and the countdown.
void ProfileHeaderCard::refresh() {
  const AppTheme& t = theme();
  const std::optional<User>& user = auth_->value().user;
  const QDateTime at = now();
  // The tier is the published one and is not measured against the clock here. If a membership ends
  // while the card is open, the title stays until the user changes, and the remaining time turns
  // into "-".
  const bool svip = vip_->value().isSvip;
  const bool vip = vip_->value().isVip;
  title_->setText(svip ? QStringLiteral("SVIP 用户") : vip ? QStringLiteral("VIP 用户") : QStringLiteral("免费 用户"));
  badge_->setVisible(vip || svip);
  QString who = QStringLiteral("游客");
  // An empty phone number counts as missing, so the e-mail gets its turn; if both are empty the
  // guest name stays.
  if (user && user->tel && !user->tel->isEmpty()) {
    who = *user->tel;
  } else if (user && user->email && !user->email->isEmpty()) {
    who = *user->email;
  }
  account_->setText(QStringLiteral("账号: ") + who);
  remaining_->setVisible(vip || svip);
  remainingLabel_->setText(svip ? QStringLiteral("SVIP剩余") : QStringLiteral("VIP剩余"));
  const QString left = vipRemainingTime(user, at);
  remainingValue_->setText(left.isEmpty() ? QStringLiteral("-") : left);

  // The check-in button in the state of CheckinStatus.
  const AsyncValue<bool>& checked = status_->value();
  QString icon;
  QColor tone;
  QString subtitle;
  bool open = false;
  // The order matters: value() is read only once loading and error are ruled out. Only the branch
  // for a day not yet checked in sets open, so the button is disabled in the other three states.
  if (checked.isLoading()) {
    icon = QStringLiteral("hourglass_empty");
    tone = t.muted;
    checkinTitle_->setText(QStringLiteral("加载中"));
  } else if (checked.hasError()) {
    icon = QStringLiteral("error_outline");
    tone = t.error;
    checkinTitle_->setText(QStringLiteral("异常"));
  } else if (!checked.value()) {
    icon = QStringLiteral("calendar_today");
    tone = t.secondary;
    checkinTitle_->setText(QStringLiteral("每日签到"));
    subtitle = QStringLiteral("领取奖励");
    open = true;
  } else {
    icon = QStringLiteral("check_circle");
    tone = t.muted;
    checkinTitle_->setText(QStringLiteral("今日已签到"));
  }
  checkin_->setEnabled(open);
  checkinIcon_->setPixmap(MaterialIcons::pixmap(icon, tone, 22));
  checkinTitle_->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 600; color: %1;").arg(AppTheme::css(tone)));
  checkinSubtitle_->setText(subtitle);
  // Hidden rather than left empty, so the title is centred in the height of the button instead of
  // sharing it with a blank line.
  checkinSubtitle_->setVisible(!subtitle.isEmpty());
  checkinSubtitle_->setStyleSheet(QStringLiteral("font-size: 11px; color: %1;").arg(AppTheme::css(t.textSecondary)));
  checkinArrow_->setPixmap(MaterialIcons::pixmap(QStringLiteral("chevron_right"), tone, 20));
  checkinArrow_->setVisible(open);
  checkin_->setStyleSheet(QStringLiteral("QPushButton#CheckinButton { background: %1; border: 1px solid %2; "
                                         "border-radius: 12px; }")
                              .arg(AppTheme::css(open ? t.wechatGround : t.field),
                                   AppTheme::css(open ? t.secondary : t.divider)));

  // The free-VIP countdown.
  const std::optional<QDateTime> expiry = freeVipExpireTime(user);
  // freeVipExpireTime() answers for level 50 only, and the tier tests keep the panel away while
  // the published state still says VIP or SVIP. A passed expiry gives an empty text, which hides
  // the panel on the next tick.
  const QString countdown = expiry && !vip && !svip ? countdownText(*expiry, at) : QString();
  countdown_->setText(countdown);
  freePanel_->setVisible(!countdown.isEmpty());
}

void ProfileHeaderCard::onCheckinTap() {
  // The button is disabled while loading, but a tap that still gets through is dropped here.
  // Otherwise the second checkin() would return its "in progress" text and be announced as a
  // failure.
  if (status_->isRunning()) return;
  // The lambda captures nothing because it is gone before the coroutine finishes; parameters are
  // copied into the coroutine and stay valid. The shared pointer keeps the status alive during the
  // wait, while the card is held weakly and may be deleted meanwhile.
  runDetached([](QPointer<ProfileHeaderCard> self, std::shared_ptr<CheckinStatus> status) -> QCoro::Task<> {
    std::optional<QString> failure = co_await status->checkin();
    if (!self) co_return;
    // A failure is reported even when the user has moved to another tab; a success is reported
    // only if the card is still on screen.
    if (failure || self->isVisible()) emit self->checkedIn(!failure);
  }(this, status_));
}

void ProfileHeaderCard::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  // Time went on while the timer was stopped, so the card is brought up to date at once instead of
  // after the first tick.
  refresh();
  ticks_.start();
}

void ProfileHeaderCard::hideEvent(QHideEvent* event) {
  QFrame::hideEvent(event);
  // Nobody sees the countdown now, so the redraws stop; changes of the user still reach refresh()
  // through the signals.
  ticks_.stop();
}

void ProfileHeaderCard::paintEvent(QPaintEvent*) {
  const AppTheme& t = theme();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The gradient runs from corner to corner of the current rectangle, so it is built for each
  // paint and follows a resize.
  QLinearGradient ground(rect().topLeft(), rect().bottomRight());
  ground.setColorAt(0, t.primaryDeep);
  ground.setColorAt(1, t.primaryLight);
  p.setPen(Qt::NoPen);
  p.setBrush(ground);
  p.drawRoundedRect(rect(), 18, 18);
}

QString ProfileHeaderCard::titleText() const { return title_->text(); }
QString ProfileHeaderCard::accountText() const { return account_->text(); }
// isVisibleTo(this) ignores whether the card itself is on screen. With isVisible() these accessors
// would return empty text whenever the card or a parent is hidden.
QString ProfileHeaderCard::remainingText() const { return remaining_->isVisibleTo(this) ? remainingValue_->text() : QString(); }
QString ProfileHeaderCard::countdownText() const { return freePanel_->isVisibleTo(this) ? countdown_->text() : QString(); }
QString ProfileHeaderCard::checkinTitle() const { return checkinTitle_->text(); }
QString ProfileHeaderCard::checkinSubtitle() const {
  return checkinSubtitle_->isVisibleTo(this) ? checkinSubtitle_->text() : QString();
}
bool ProfileHeaderCard::memberBadgeShown() const { return badge_->isVisibleTo(this); }

}  // namespace quorvel
