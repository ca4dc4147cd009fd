/*
 * Offers the system proxy and TUN as two cards whose faces are laid out from labels, because the
 * second line has to wrap. Each entry of cards_ ties a mode to its button, its labels and whether
 * it is current; find() is the lookup behind the read methods. A click only emits chosen(); the
 * owner then calls setState(), which sets the highlight and decides which card can be clicked.
 */
#include "service_mode_selector.h"

#include "app/core/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// A button whose face is its layout (a name over a line that wraps): it asks
// for the height its labels need at the width it is given.
class ChoiceCard : public QPushButton {
 public:
  using QPushButton::QPushButton;
  // QPushButton measures its own text and icon, which are empty here, and takes no account of a
  // layout inside it. These overrides pass the questions on to the layout. The checks for null
  // cover the time before the layout is set, when the base class answers.
  bool hasHeightForWidth() const override { return layout() && layout()->hasHeightForWidth(); }
  int heightForWidth(int width) const override {
    // The total variant includes the layout's margins, here 6 px above and 6 below, so the wrapped
    // text is not cut off.
    return layout() ? layout()->totalHeightForWidth(width) : QPushButton::heightForWidth(width);
  }
  QSize sizeHint() const override { return layout() ? layout()->totalSizeHint() : QPushButton::sizeHint(); }
  QSize minimumSizeHint() const override {
    return layout() ? layout()->totalMinimumSize() : QPushButton::minimumSizeHint();
  }
};

}  // namespace

ServiceModeSelector::ServiceModeSelector(QWidget* parent) : QWidget(parent) {
  const AppTheme& t = AppTheme::lightTheme();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  auto* caption = new QLabel(QStringLiteral("连接方式"));
  caption->setStyleSheet(
      QStringLiteral("color: %1; font-size: 13px; font-weight: 600;").arg(AppTheme::css(t.textSecondary)));
  layout->addWidget(caption);
  auto* row = new QHBoxLayout();
  row->setSpacing(12);
  const std::tuple<singbox::ServiceMode, QString, QString> texts[] = {
      {singbox::ServiceMode::systemProxy, QStringLiteral("系统代理"),
       QStringLiteral("浏览器等遵循系统代理的应用走加速")},
      {singbox::ServiceMode::tun, QStringLiteral("TUN 全局"),
       QStringLiteral("所有应用的 TCP 与 UDP 流量都走加速，包括游戏")}};
  // cards_ and texts run side by side, so a further card needs a further entry in texts.
  for (size_t i = 0; i < cards_.size(); ++i) {
    const auto& [mode, name, line] = texts[i];
    Card& card = cards_[i];
    card.mode = mode;
    card.button = new ChoiceCard();
    card.button->setObjectName(mode == singbox::ServiceMode::tun ? QStringLiteral("tunCard")
                                                                 : QStringLiteral("systemProxyCard"));
    card.button->setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Parent layouts ask for a height by width only when the size policy says so; without this
    // flag the row would not follow the wrapping of the line.
    policy.setHeightForWidth(true);
    card.button->setSizePolicy(policy);
    auto* face = new QVBoxLayout(card.button);
    face->setContentsMargins(12, 6, 12, 6);
    face->setSpacing(0);
    card.name = new QLabel(name);
    card.line = new QLabel(line);
    card.line->setWordWrap(true);
    for (QLabel* label : {card.name, card.line}) {
      // The labels cover the button's face. Letting the mouse through them sends clicks and
      // hovering to the button below.
      label->setAttribute(Qt::WA_TransparentForMouseEvents);
      face->addWidget(label);
    }
    connect(card.button, &QPushButton::clicked, this, [this, mode] { emit chosen(mode); });
    // Equal stretch gives both cards the same share of the width. Aligned to the top, each takes
    // the height its own text needs instead of filling the row.
    row->addWidget(card.button, 1, Qt::AlignTop);
  }
  layout->addLayout(row);
  // A starting look until the owner reports the real mode: system proxy highlighted, TUN ready to
  // be tapped.
  setState(singbox::ServiceMode::systemProxy, VpnStatus::disconnected);
}

// The pointer leads into cards_, so it is good only as long as the selector. A mode without a card
// gives null, which the callers turn into null, an empty list or false.
const ServiceModeSelector::Card* ServiceModeSelector::find(singbox::ServiceMode mode) const {
  for (const Card& card : cards_) {
    if (card.mode == mode) return &card;
  }
  return nullptr;
}

QPushButton* ServiceModeSelector::card(singbox::ServiceMode mode) const {
  const Card* found = find(mode);
  return found ? found->button : nullptr;
}

QStringList ServiceModeSelector::texts(singbox::ServiceMode mode) const {
  const Card* found = find(mode);
  return found ? QStringList{found->name->text(), found->line->text()} : QStringList();
}

// Answers from the flag setState() stored, not from the style sheet.
bool ServiceModeSelector::highlighted(singbox::ServiceMode mode) const {
  const Card* found = find(mode);
  return found && found->current;
}

void ServiceModeSelector::setState(singbox::ServiceMode current, VpnStatus status) {
  const AppTheme& t = AppTheme::lightTheme();
  const bool settled = status == VpnStatus::connected || status == VpnStatus::disconnected;
  for (Card& card : cards_) {
    card.current = card.mode == current;
    // Both cards are locked while connecting or disconnecting, and the current one at other times
    // too, so a tap cannot ask for the mode already in use.
    card.button->setEnabled(settled && !card.current);
    // As the mode cards: the current one on a tint of the primary colour
    // with a primary outline, the other white with a hairline.
    QColor ground = t.primary;
    ground.setAlpha(card.current ? 26 : 0);
    AppTheme::restyle(card.button,
                      QStringLiteral("QPushButton { border-radius: 12px; background: %1; border: %2px solid %3; }")
                          .arg(card.current ? AppTheme::css(ground) : AppTheme::css(t.surface))
                          .arg(card.current ? 2 : 1)
                          .arg(AppTheme::css(card.current ? t.primary : t.divider)));
    // The labels carry their own colours because the button's rule names only QPushButton. Their
    // transparent background lets the card's tint show through.
    AppTheme::restyle(card.name,
                      QStringLiteral("background: transparent; font-size: 13px; font-weight: 600; color: %1;")
                          .arg(AppTheme::css(card.current ? t.primaryDeep : t.textPrimary)));
    AppTheme::restyle(card.line, QStringLiteral("background: transparent; font-size: 11px; color: %1;")
                                     .arg(AppTheme::css(card.current ? t.primaryDeep : t.textSecondary)));
  }
}

}  // namespace quorvel
