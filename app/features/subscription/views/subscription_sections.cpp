/*
 * Turns the loaded plans, channels and configuration into the widgets of the subscription tab. The
 * plan, channel and notice sections share one pattern: display hands loading and error to an
 * InlineState, compares a loaded value with what was last built, and rebuilds the widgets only if
 * they differ. Clicks leave as signals, from the cards directly and from headings and tiles
 * through event filters. The sections do not change the selection themselves; the owner does, and
 * calls display again. The payment bar has no loading state and follows the selected plan alone.
 */
#include "subscription_sections.h"

#include "app/core/theme/app_theme.h"
#include "app/core/theme/material_icons.h"
#include "app/features/common/views/plain_label.h"
#include "app/features/common/views/inline_state.h"
#include "app/features/subscription/views/plan_card.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

const AppTheme& theme() { return AppTheme::lightTheme(); }

// A white rounded card with a bold title.
QVBoxLayout* titledCard(QFrame* card, const QString& title) {
  // The name and the selector in the style sheet must match, or the card loses its white ground.
  // The selector also keeps the style off the labels inside.
  card->setObjectName(QStringLiteral("SubscriptionCard"));
  card->setStyleSheet(QStringLiteral("QFrame#SubscriptionCard { background: white; border-radius: 16px; }"));
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(16, 14, 16, 14);
  column->setSpacing(10);
  column->addWidget(plainLabel(
      title, QStringLiteral("font-size: 16px; font-weight: 700; color: %1;").arg(AppTheme::css(theme().textPrimary))));
  return column;
}

// Empties a layout for rebuilding. takeAt passes ownership of the item to the caller, hence the
// delete. The widgets go through deleteLater because a rebuild can start inside their own event: a
// click on a tile emits chosen, the selection changes, and display clears the grid while that
// tile's release is still being handled. Widgets in a nested layout would be left behind; the
// layouts cleared here hold widgets directly.
void clear(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
}

// One payment channel: the round badge, the name, the radio mark.
class ChannelTile : public QFrame {
 public:
  // The selected look is fixed at construction, in both the border and the radio mark, so a change
  // of selection needs a new tile.
  ChannelTile(const PayChannel& channel, bool selected) {
    const AppTheme& t = theme();
    setObjectName(QStringLiteral("ChannelTile"));
    // The tile carries its channel's key as a property; PaymentMethods reads it back to find a
    // tile and to report a click.
    setProperty("channelKey", channel.key);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(52);
    setStyleSheet(QStringLiteral("QFrame#ChannelTile { background: white; border-radius: 10px; border: %1px solid %2; }")
                      .arg(selected ? 2 : 1)
                      .arg(AppTheme::css(selected ? t.primary : t.divider)));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(6);
    auto* badge = new QLabel();
    badge->setFixedSize(30, 30);
    badge->setAlignment(Qt::AlignCenter);
    const QColor ground = channel.type == PayChannelType::wechat   ? t.wechatGround
                          : channel.type == PayChannelType::alipay ? t.alipayGround
                                                                   : t.field;
    badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 15px; border: none;").arg(AppTheme::css(ground)));
    const QPixmap icon(channel.type == PayChannelType::alipay ? QStringLiteral(":/assets/images/pay_ali.png")
                                                              : QStringLiteral(":/assets/images/pay_wechat.png"));
    // Without a picture the coloured circle stays empty, and the name still tells the channel.
    if (!icon.isNull()) badge->setPixmap(icon.scaled(20, 20, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    row->addWidget(badge);
    auto* name = plainLabel(channel.name, QStringLiteral("font-size: 13px; color: %1; border: none;")
                                               .arg(AppTheme::css(t.textPrimary)));
    // A long channel name must not widen its grid column, so its size hint is ignored and it gets
    // the space between badge and mark.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(name, 1);
    auto* radio = new QLabel();
    radio->setStyleSheet(QStringLiteral("border: none;"));
    radio->setPixmap(MaterialIcons::pixmap(selected ? QStringLiteral("radio_button_checked")
                                                    : QStringLiteral("radio_button_unchecked"),
                                           selected ? t.primary : t.muted, 18));
    row->addWidget(radio);
  }
};

}  // namespace

// ---------------------------------------------------------------- plans

PlanSection::PlanSection(QWidget* parent) : QWidget(parent), vipHeading_(new QFrame()), svipHeading_(new QFrame()) {
  const AppTheme& t = theme();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  auto* headings = new QHBoxLayout();
  headings->setSpacing(10);
  for (bool svip : {false, true}) {
    QWidget* heading = svip ? svipHeading_ : vipHeading_;
    heading->setObjectName(svip ? QStringLiteral("SvipHeading") : QStringLiteral("VipHeading"));
    heading->setCursor(Qt::PointingHandCursor);
    // A QFrame has no clicked signal, so the section watches the events of both headings itself.
    heading->installEventFilter(this);
    auto* row = new QHBoxLayout(heading);
    row->setContentsMargins(2, 0, 2, 0);
    row->setSpacing(4);
    const QColor accent = svip ? t.svipAccent : t.vipAccent;
    row->addWidget(plainLabel(svip ? QStringLiteral("SVIP 尊享会员") : QStringLiteral("VIP 高级会员"),
                              QStringLiteral("font-size: 15px; font-weight: 700; color: %1;").arg(AppTheme::css(accent))));
    if (svip) {
      row->addWidget(plainLabel(QStringLiteral("推荐"),
                                QStringLiteral("font-size: 10px; color: white; background: %1; border-radius: 6px; "
                                               "padding: 1px 5px;")
                                    .arg(AppTheme::css(t.svipAccent))));
    }
    auto* help = new QLabel();
    help->setPixmap(MaterialIcons::pixmap(QStringLiteral("help_outline"), t.muted, 16));
    row->addWidget(help);
    row->addStretch(1);
    headings->addWidget(heading, 1);
  }
  column->addLayout(headings);

  auto* lists = new QWidget();
  auto* pair = new QHBoxLayout(lists);
  pair->setContentsMargins(0, 0, 0, 0);
  pair->setSpacing(10);
  for (auto*& list : columns_) {
    list = new QVBoxLayout();
    list->setSpacing(10);
    // The tiers can differ in length. Top alignment keeps the cards of the shorter column together
    // instead of spreading them over the height.
    list->setAlignment(Qt::AlignTop);
    pair->addLayout(list, 1);
  }
  // The state widget is given the card columns as its content and shows them, the loading sign or
  // the error in the same place.
  state_ = new InlineState(lists);
  connect(state_, &InlineState::retry, this, &PlanSection::retry);
  column->addWidget(state_);
}

bool PlanSection::eventFilter(QObject* watched, QEvent* event) {
  // The labels in a heading do not handle the release, so it climbs to the heading and is seen
  // here. A click on the title or on the help icon thus works the same.
  if ((watched == vipHeading_ || watched == svipHeading_) && event->type() == QEvent::MouseButtonRelease) {
    emit tierInfoAsked(watched == svipHeading_);
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void PlanSection::display(const AsyncValue<QList<VipType>>& plans, const std::optional<qint64>& selected) {
  // Loading and error are dealt with first, so value() is read just when there is one. While
  // loading, shown_ is kept: if a reload brings the same list, the cards are reused and not
  // rebuilt.
  if (plans.isLoading()) {
    state_->showLoading();
    return;
  }
  if (plans.hasError()) {
    // Forgetting the list makes the next successful load build its cards anew, even if it equals
    // the one before the error.
    shown_.reset();
    state_->showError(QStringLiteral("加载失败: ") + plans.errorMessage(), true);
    return;
  }
  // shown_ is empty at first, and an empty optional equals no list, so the first loaded value is
  // built even when it holds no plans.
  if (shown_ != plans.value()) rebuild(plans.value());
  // Cards stay in place when the selection changes, which lets them fade. Going from plan 7 to
  // plan 9, card 7 fades out, card 9 fades in, and the others ignore the call. Without a selection
  // all are turned off.
  for (PlanCard* card : cards()) card->setSelected(selected && card->plan().id == *selected);
  state_->showContent();
}

void PlanSection::rebuild(const QList<VipType>& plans) {
  for (QVBoxLayout* list : columns_) clear(list);
  for (const VipType& plan : plans) {
    // A plan of an unknown group belongs to neither column and gets no card.
    if (plan.group() == VipGroup::unknown) continue;
    auto* card = new PlanCard(plan);
    connect(card, &PlanCard::tapped, this, &PlanSection::tapped);
    // Plans keep the list's order within their tier: A (VIP), B (SVIP), C (VIP) gives A above C on
    // the left and B on the right.
    columns_[plan.group() == VipGroup::svip ? 1 : 0]->addWidget(card);
  }
  // The whole list is stored, skipped plans included, because display compares it with the whole
  // list it is given.
  shown_ = plans;
}

// Gives the VIP cards from top to bottom, then the SVIP cards. It reads the layouts, so cards that
// clear has taken out but not yet deleted are not among them.
QList<PlanCard*> PlanSection::cards() const {
  QList<PlanCard*> all;
  for (QVBoxLayout* list : columns_) {
    for (int i = 0; i < list->count(); ++i) {
      if (auto* card = qobject_cast<PlanCard*>(list->itemAt(i)->widget())) all << card;
    }
  }
  return all;
}

// ---------------------------------------------------------------- channels

PaymentMethods::PaymentMethods(QWidget* parent) : QFrame(parent) {
  QVBoxLayout* column = titledCard(this, QStringLiteral("支付方式"));
  auto* tiles = new QWidget();
  grid_ = new QGridLayout(tiles);
  grid_->setContentsMargins(0, 0, 0, 0);
  grid_->setSpacing(8);
  // Equal stretch makes both columns equally wide, whatever the names in them. A single channel
  // fills the left half.
  grid_->setColumnStretch(0, 1);
  grid_->setColumnStretch(1, 1);
  state_ = new InlineState(tiles);
  connect(state_, &InlineState::retry, this, &PaymentMethods::retry);
  column->addWidget(state_);
}

void PaymentMethods::display(const AsyncValue<QList<PayChannel>>& channels, const std::optional<QString>& selectedKey) {
  if (channels.isLoading()) {
    state_->showLoading();
    return;
  }
  if (channels.hasError()) {
    shown_.reset();
    state_->showError(QStringLiteral("加载支付方式失败: ") + channels.errorMessage(), true);
    return;
  }
  if (channels.value().isEmpty()) {
    // The next list that is not empty is then built anew, even if it equals the one shown before.
    shown_.reset();
    state_->showEmpty(QStringLiteral("暫无可用支付方式"));
    return;
  }
  // Both the list and the selected key are compared, since a tile's look depends on both. The
  // cards of PlanSection need just the list compared, because they can change their look in place.
  if (shown_ == channels.value() && framed_ == selectedKey) {
    state_->showContent();
    return;
  }
  // Tiles are rebuilt on a change: the frame and the radio mark are part of their look.
  clear(grid_);
  // Cleared together with the grid, as the old tiles are about to be deleted and their pointers
  // would dangle.
  tiles_.clear();
  const QList<PayChannel>& list = channels.value();
  for (int i = 0; i < list.size(); ++i) {
    auto* tile = new ChannelTile(list[i], selectedKey && list[i].key == *selectedKey);
    tile->installEventFilter(this);
    // Two tiles to a row, filled from left to right: the fifth channel, i = 4, goes to row 2,
    // column 0.
    grid_->addWidget(tile, i / 2, i % 2);
    tiles_ << tile;
  }
  shown_ = list;
  framed_ = selectedKey;
  state_->showContent();
}

QStringList PaymentMethods::tileKeys() const {
  QStringList keys;
  for (QWidget* tile : tiles_) keys << tile->property("channelKey").toString();
  return keys;
}

// Returns null when no tile shown has the key. The grid keeps ownership of the tile, and the next
// rebuild replaces it, so the pointer should not be stored.
QWidget* PaymentMethods::tile(const QString& key) const {
  for (QWidget* tile : tiles_) {
    if (tile->property("channelKey").toString() == key) return tile;
  }
  return nullptr;
}

bool PaymentMethods::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) {
    // A replaced tile keeps this filter until it is deleted. Looking it up in tiles_ makes such a
    // tile's late events count for nothing.
    if (auto* tile = qobject_cast<QWidget*>(watched); tile && tiles_.contains(tile)) {
      // The slots may rebuild the tiles before emit returns, so nothing of the tile or of tiles_
      // is used after this line.
      emit chosen(tile->property("channelKey").toString());
      return true;
    }
  }
  return QFrame::eventFilter(watched, event);
}

// ---------------------------------------------------------------- notice

UserNotice::UserNotice(QWidget* parent) : QFrame(parent) {
  QVBoxLayout* column = titledCard(this, QStringLiteral("用户须知"));
  auto* lines = new QWidget();
  list_ = new QVBoxLayout(lines);
  list_->setContentsMargins(0, 0, 0, 0);
  list_->setSpacing(6);
  state_ = new InlineState(lines);
  column->addWidget(state_);
}

QStringList UserNotice::noticeLines(const std::optional<AppConfigModel>& config) {
  QStringList lines;
  if (config) {
    // Blank lines are dropped, but a kept line keeps its own spaces: "a", an empty line and "  b"
    // give "a" and "  b". A text of nothing but white space gives no lines and so leads to the
    // built-in notice below.
    for (const QString& line : config->payNotice.trimmed().split(QLatin1Char('\n'))) {
      if (!line.trimmed().isEmpty()) lines << line;
    }
  }
  if (!lines.isEmpty()) return lines;
  // Shown when there is no configuration or its notice is blank, so the result is never empty.
  return {QStringLiteral("1、尊敬的用户您好--欢迎先体验后付费"),
          QStringLiteral("2、购买会员服务请不要切换其他页面，耐心等待支付完成"),
          QStringLiteral("3、充值成功不到账请重启应用或反馈给我们，我们将及时解决"),
          QStringLiteral("4、我们的应用仅支持大陆境内(特指中国大陆地区)能访问及合规的网站进行加速，不提供不合规的用途")};
}

void UserNotice::display(const AsyncValue<std::optional<AppConfigModel>>& config) {
  if (config.isLoading()) {
    state_->showLoading();
    return;
  }
  if (config.hasError()) {
    // No retry is offered here, and the constructor connects none, unlike in the two sections
    // above.
    state_->showError(QStringLiteral("加载须知失败: ") + config.errorMessage(), false);
    return;
  }
  const QStringList lines = noticeLines(config.value());
  // lines_ starts empty and noticeLines never returns an empty list, so the first loaded value
  // always builds the labels.
  if (lines != lines_) {
    clear(list_);
    for (const QString& line : lines) {
      auto* label = plainLabel(line, QStringLiteral("font-size: 13px; color: %1;").arg(AppTheme::css(theme().textSecondary)));
      label->setWordWrap(true);
      list_->addWidget(label);
    }
    lines_ = lines;
  }
  state_->showContent();
}

// ---------------------------------------------------------------- bottom bar

PaymentBar::PaymentBar(QWidget* parent)
    : QFrame(parent),
      price_(plainLabel(QString(), QStringLiteral("font-size: 24px; font-weight: 800; color: %1;")
                                       .arg(AppTheme::css(theme().primary)))),
      offer_(plainLabel(QStringLiteral("限时优惠"),
                        QStringLiteral("font-size: 10px; color: white; background: %1; border-radius: 6px; "
                                       "padding: 1px 5px;")
                            .arg(AppTheme::css(theme().orange)))),
      name_(plainLabel(QString(), QStringLiteral("font-size: 12px; color: %1;").arg(AppTheme::css(theme().textSecondary)))),
      none_(plainLabel(QStringLiteral("请选择套餐"),
                       QStringLiteral("font-size: 15px; color: %1;").arg(AppTheme::css(theme().muted)))),
      pay_(new QPushButton()) {
  setObjectName(QStringLiteral("PaymentBar"));
  setStyleSheet(QStringLiteral("QFrame#PaymentBar { background: white; border-top: 1px solid %1; }")
                    .arg(AppTheme::css(theme().divider)));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 10, 16, 10);
  auto* left = new QVBoxLayout();
  left->setSpacing(2);
  auto* top = new QHBoxLayout();
  top->setSpacing(6);
  top->addWidget(price_);
  top->addWidget(offer_, 0, Qt::AlignVCenter);
  top->addStretch(1);
  left->addLayout(top);
  // The bar's width must not depend on the plan's name; display cuts the name to fit.
  name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  left->addWidget(name_);
  left->addWidget(none_);
  row->addLayout(left, 1);
  pay_->setFixedSize(128, 44);
  pay_->setCursor(Qt::PointingHandCursor);
  row->addWidget(pay_);
  connect(pay_, &QPushButton::clicked, this, &PaymentBar::pay);
  // Runs last because it sets every label and the button. Until a plan arrives the bar asks for a
  // choice and cannot be clicked to pay.
  display(std::nullopt);
}

// Switches between two states: price, offer and name for a plan, or the hint alone without one.
// Each state sets the button's text, icon, enabling and whole style sheet, so nothing of the
// previous state remains on it.
void PaymentBar::display(const std::optional<VipType>& plan) {
  const AppTheme& t = theme();
  price_->setVisible(plan.has_value());
  offer_->setVisible(plan.has_value());
  name_->setVisible(plan.has_value());
  none_->setVisible(!plan);
  if (!plan) {
    pay_->setText(QStringLiteral("去支付"));
    pay_->setIcon(QIcon());
    // A disabled button emits no clicked, so pay is not sent by a click while no plan is selected.
    pay_->setEnabled(false);
    pay_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 22px; "
                                       "font-size: 15px; }")
                            .arg(AppTheme::css(t.muted)));
    return;
  }
  // The price keeps its fraction here: "29.90" reads "¥29.90" in the bar and "¥29" on the card.
  price_->setText(QStringLiteral("¥") + plan->price);
  // A label that was hidden may not have been given its width yet, so at least 120 pixels are
  // assumed; otherwise the first name could be cut to a bare ellipsis.
  name_->setText(name_->fontMetrics().elidedText(plan->name, Qt::ElideRight, qMax(120, name_->width())));
  pay_->setText(QStringLiteral("立即支付"));
  pay_->setIcon(MaterialIcons::icon(QStringLiteral("payment"), Qt::white, 18));
  pay_->setEnabled(true);
  pay_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 22px; "
                                     "font-size: 15px; font-weight: 600; }")
                          .arg(AppTheme::css(t.primary)));
}

// The labels keep their old text when the plan goes away. Checking visibility keeps that leftover
// from being reported, and it works while the bar itself is not on screen.
QString PaymentBar::priceText() const { return price_->isVisibleTo(this) ? price_->text() : QString(); }
QString PaymentBar::nameText() const { return name_->isVisibleTo(this) ? name_->text() : QString(); }

}  // namespace quorvel
