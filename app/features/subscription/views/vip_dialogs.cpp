/*
 * Draws the two VIP dialogs, which share one builder for privilege rows. The tier dialog draws its
 * header once, then leaves its list to fill(), which runs at construction and again on each change
 * of the configuration holder, so the rows follow it through loading, data and error. Each pass
 * drops the old rows and titles before it reads the tier's array and adds a row per object. The
 * recharge dialog has fixed rows and a caller's message, and its buttons end it through finish(),
 * the first one also moving the router.
 */
#include "vip_dialogs.h"

#include "app/core/router/router.h"
#include "app/core/theme/app_theme.h"
#include "app/core/theme/material_icons.h"
#include "app/features/common/views/dialog_header.h"
#include "app/features/update/state/app_config.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

const AppTheme& theme() { return AppTheme::lightTheme(); }

// One privilege: the icon in a tinted rounded square, the title, the line.
QWidget* privilegeRow(const QString& icon, const QString& title, const QString& description, const QColor& tint) {
  const AppTheme& t = AppTheme::lightTheme();
  auto* row = new QWidget();
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 6, 0, 6);
  layout->setSpacing(12);
  auto* square = new QLabel();
  square->setFixedSize(40, 40);
  square->setAlignment(Qt::AlignCenter);
  square->setPixmap(MaterialIcons::pixmap(icon, tint, 22));
  // The square is the icon's own tint at alpha 30 of 255, about 12 percent, so a row needs a
  // single colour. It goes through AppTheme::css() because QColor::name() drops the alpha by
  // default.
  QColor pale = tint;
  pale.setAlpha(30);
  square->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;").arg(AppTheme::css(pale)));
  layout->addWidget(square, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  auto* heading = new QLabel(title);
  // Titles can come from the service. Plain text keeps QLabel from detecting markup, so "<b>" is
  // shown as typed.
  heading->setTextFormat(Qt::PlainText);
  heading->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 700; color: %1;").arg(AppTheme::css(t.textPrimary)));
  auto* line = new QLabel(description);
  line->setTextFormat(Qt::PlainText);
  line->setWordWrap(true);
  line->setStyleSheet(QStringLiteral("font-size: 13px; color: %1;").arg(AppTheme::css(t.textSecondary)));
  texts->addWidget(heading);
  texts->addWidget(line);
  layout->addLayout(texts, 1);
  return row;
}

// Accepts JSON strings only: a missing key and a value such as 5 both give an empty text, and the
// row is still drawn.
QString textMember(const Json& object, const char* key) {
  const Json* value = member(object, key);
  return value && value->is_string() ? fromUtf8(value->get_ref<const std::string&>()) : QString();
}

}  // namespace

// config may be null: the dialog then keeps an empty list and never refills. Otherwise the shared
// pointer keeps the holder alive as long as the dialog.
VipInfoDialog::VipInfoDialog(QWidget* screen, bool svipTier, std::shared_ptr<AppConfig> config)
    : OverlayDialog(screen, true), svip_(svipTier), config_(std::move(config)), items_(new QVBoxLayout()) {
  const AppTheme& t = AppTheme::lightTheme();
  content()->addWidget(new DialogHeader(svip_ ? theme().gold : theme().primary, svip_ ? theme().goldDeep : theme().primaryDeep,
                                          svip_ ? QStringLiteral("workspace_premium") : QStringLiteral("card_membership"),
                                          svip_ ? QStringLiteral("SVIP 尊享会员") : QStringLiteral("VIP 高级会员")));
  auto* body = new QVBoxLayout();
  body->setContentsMargins(20, 16, 20, 20);
  body->setSpacing(6);
  auto* section = new QLabel(QStringLiteral("会员特权"));
  section->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 700; color: %1;").arg(AppTheme::css(t.textPrimary)));
  body->addWidget(section);
  items_->setSpacing(0);
  body->addLayout(items_);
  content()->addLayout(body);
  // With this as the context object, the connection ends with the dialog, so a late change cannot
  // call fill() on a destroyed one.
  if (config_) connect(config_.get(), &Observable::changed, this, [this] { fill(); });
  fill();
}

// Gives back an empty array rather than nothing, so fill() can loop over the result without a
// check.
Json VipInfoDialog::privilegesOf(const Json& privilegeMap, bool svipTier) {
  const Json* entry = member(privilegeMap, svipTier ? "SVIP" : "VIP");
  return entry && entry->is_array() ? *entry : Json::array();
}

// Texts outside the list never reach the icon drawing: "devices" stays, while "star" or an empty
// text becomes "help_outline". The recharge dialog passes its icon names, "speed" among them,
// straight to privilegeRow(), so they need no entry here.
QString VipInfoDialog::iconFor(const QString& name) {
  static const QStringList known = {
      QStringLiteral("rocket_launch"), QStringLiteral("public"),        QStringLiteral("devices"),
      QStringLiteral("support_agent"), QStringLiteral("security"),      QStringLiteral("language"),
      QStringLiteral("phone_android"), QStringLiteral("verified_user")};
  return known.contains(name) ? name : QStringLiteral("help_outline");
}

void VipInfoDialog::fill() {
  // takeAt() hands over the layout item but not its widget, so both are deleted. It gives null
  // once the layout is empty, which ends the loop.
  while (QLayoutItem* item = items_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  // Cleared together with the rows, so that itemTitles() matches what is drawn.
  titles_.clear();
  Json list = Json::array();
  // The holder has to hold data and that data has to hold a model, as a refused request is stored
  // as data without one. In the other cases the list stays empty.
  if (config_ && config_->value().hasData() && config_->value().value()) {
    list = privilegesOf(config_->value().value()->privilege, svip_);
  }
  for (const Json& item : list) {
    // Entries that are not objects are skipped. An object without a title still gets a row, and an
    // empty text in titles_.
    if (!item.is_object()) continue;
    const QString title = textMember(item, "title");
    titles_ << title;
    items_->addWidget(privilegeRow(iconFor(textMember(item, "icon")), title, textMember(item, "description"),
                                   svip_ ? theme().gold : theme().primary));
  }
  // Runs last, once the new rows are in the layout, because their number changes the height the
  // dialog needs.
  place();
}

QStringList VipInfoDialog::itemTitles() const { return titles_; }

// The router is kept by reference in the click handler, so it must outlive the dialog.
VipRechargeDialog::VipRechargeDialog(QWidget* screen, Router& router, const QString& message)
    : OverlayDialog(screen, false),
      message_(message),
      recharge_(new QPushButton(QStringLiteral("立即充值"))),
      later_(new QPushButton(QStringLiteral("稍后再说"))) {
  const AppTheme& t = AppTheme::lightTheme();
  auto* header = new DialogHeader(theme().gold, theme().goldDeep, QStringLiteral("workspace_premium"), QStringLiteral("VIP会员专享"));
  addCloseButton(header);
  content()->addWidget(header);

  auto* body = new QVBoxLayout();
  body->setContentsMargins(20, 16, 20, 16);
  body->setSpacing(8);
  auto* note = new QFrame();
  // The name limits the background to this frame. QLabel derives from QFrame, so a bare "QFrame"
  // rule would paint the labels inside it too.
  note->setObjectName(QStringLiteral("RechargeNote"));
  note->setStyleSheet(
      QStringLiteral("QFrame#RechargeNote { background: %1; border-radius: 10px; }").arg(AppTheme::css(t.goldPale)));
  auto* noteRow = new QHBoxLayout(note);
  noteRow->setContentsMargins(12, 10, 12, 10);
  auto* info = new QLabel();
  info->setPixmap(MaterialIcons::pixmap(QStringLiteral("info"), theme().goldDeep, 20));
  noteRow->addWidget(info, 0, Qt::AlignTop);
  auto* text = new QLabel(message);
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  text->setStyleSheet(QStringLiteral("font-size: 13px; color: %1; background: transparent;").arg(AppTheme::css(t.textPrimary)));
  noteRow->addWidget(text, 1);
  body->addWidget(note);
  body->addWidget(privilegeRow(QStringLiteral("speed"), QStringLiteral("高速连接"), QStringLiteral("享受高速稳定的网络连接"), theme().gold));
  body->addWidget(privilegeRow(QStringLiteral("language"), QStringLiteral("全球节点"), QStringLiteral("访问全球节点资源"), theme().gold));
  body->addWidget(privilegeRow(QStringLiteral("devices"), QStringLiteral("多设备支持"), QStringLiteral("支持多台设备同时在线"), theme().gold));
  recharge_->setFixedHeight(46);
  recharge_->setCursor(Qt::PointingHandCursor);
  recharge_->setStyleSheet(QStringLiteral("QPushButton { color: white; border: none; border-radius: 12px; font-size: 16px; "
                                          "font-weight: 700; background: qlineargradient(x1:0, y1:0, x2:1, y2:0, "
                                          "stop:0 %1, stop:1 %2); }")
                               .arg(theme().gold.name(), theme().goldDeep.name()));
  later_->setProperty("kind", QStringLiteral("text"));
  later_->setCursor(Qt::PointingHandCursor);
  body->addSpacing(6);
  body->addWidget(recharge_);
  body->addWidget(later_, 0, Qt::AlignHCenter);
  content()->addLayout(body);

  // Closes first, then replaces the location.
  connect(recharge_, &QPushButton::clicked, this, [this, &router] {
    finish(Outcome::primary);
    router.go(QStringLiteral("/subscription"));
  });
  connect(later_, &QPushButton::clicked, this, [this] { finish(Outcome::secondary); });
  place();
}

}  // namespace quorvel
