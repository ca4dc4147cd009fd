/*
 * Shows a short introduction as a stack of pages with a row of dots and one button. The table in
 * pages() drives everything: page, dot and table entry share the same index, and the counts are
 * taken from it. Button and swipes both go through setCurrentPage(), which switches the page, then
 * updates dots and button text in refresh() and starts the fade in animateIn(). Pressing the
 * button on the last page calls the completion callback instead.
 */
#include "onboarding_screen.h"

#include "app/core/theme/app_theme.h"
#include "app/core/theme/material_icons.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSequentialAnimationGroup>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// The icon on its 144-unit gradient disc.
class IconDisc : public QWidget {
 public:
  IconDisc(QString icon, QColor from, QColor to) : icon_(std::move(icon)), from_(from), to_(to) {
    setFixedSize(144, 144);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient runs from the top left corner to the bottom right.
    QLinearGradient g(0, 0, width(), height());
    g.setColorAt(0, from_);
    g.setColorAt(1, to_);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(rect());
    // The offset centres the icon: (144 - 72) / 2 = 36. Disc size, icon size and offset have to
    // change together.
    p.drawPixmap(36, 36, MaterialIcons::pixmap(icon_, Qt::white, 72));
  }

 private:
  QString icon_;
  QColor from_, to_;
};

}  // namespace

// The table is built on the first call and kept, so the references handed out stay valid and the
// theme colours are read just once.
const std::vector<OnboardingScreen::Page>& OnboardingScreen::pages() {
  static const std::vector<Page> all = {
      {QStringLiteral("极速稳定连接"), QStringLiteral("专线优化技术，超低延迟，给您丝滑畅快的网络体验，告别卡顿烦恼"),
       QStringLiteral("rocket_launch"), AppTheme::lightTheme().violet, AppTheme::lightTheme().primary},
      {QStringLiteral("高级安全防护"), QStringLiteral("高级加密技术保护您的网络活动，确保个人数据安全无泄漏风险"),
       QStringLiteral("shield"), AppTheme::lightTheme().secondary, AppTheme::lightTheme().teal},
      {QStringLiteral("全球节点覆盖"), QStringLiteral("50+国家/地区服务器任选，轻松访问全球内容资源"),
       QStringLiteral("public"), AppTheme::lightTheme().orange, AppTheme::lightTheme().amber},
  };
  return all;
}

OnboardingScreen::OnboardingScreen(std::function<void()> complete, QWidget* parent)
    : QWidget(parent), complete_(std::move(complete)), strip_(new QStackedWidget()), dots_(new QWidget()),
      button_(new QPushButton()) {
  setObjectName(QStringLiteral("OnboardingScreen"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 40, 24, 40);
  for (int i = 0; i < int(pages().size()); ++i) strip_->addWidget(buildPage(i));
  layout->addWidget(strip_, 1);

  auto* dotsRow = new QHBoxLayout(dots_);
  dotsRow->setSpacing(8);
  dotsRow->setAlignment(Qt::AlignCenter);
  for (size_t i = 0; i < pages().size(); ++i) {
    auto* dot = new QWidget();
    dot->setFixedHeight(8);
    // Only the height is fixed here; refresh() gives each dot its width and colour.
    dotsRow->addWidget(dot);
  }
  layout->addWidget(dots_);
  layout->addSpacing(24);

  button_->setFixedHeight(50);
  button_->setCursor(Qt::PointingHandCursor);
  button_->setStyleSheet(QStringLiteral(
      "QPushButton { background: white; color: %1; border: none; border-radius: 12px; font-size: 16px; "
      "font-weight: 600; }").arg(AppTheme::css(AppTheme::lightTheme().primaryDark)));
  connect(button_, &QPushButton::clicked, this, [this] {
    // With three pages, index 1 gives 2 < 3 and moves on, while index 2 gives 3 < 3, which is
    // false, and finishes. An empty callback makes that last press do nothing.
    if (currentPage() + 1 < int(pages().size())) {
      setCurrentPage(currentPage() + 1);
    } else if (complete_) {
      complete_();
    }
  });
  layout->addWidget(button_);
  refresh();
  // The first page needs its own call, because the stack already stands at 0 and setCurrentPage(0)
  // would return at once.
  animateIn(0);
}

QWidget* OnboardingScreen::buildPage(int index) {
  const Page& page = pages()[size_t(index)];
  auto* w = new QWidget();
  auto* v = new QVBoxLayout(w);
  v->setAlignment(Qt::AlignCenter);
  v->setSpacing(20);
  auto* disc = new IconDisc(page.icon, page.from, page.to);
  auto* title = new QLabel(page.title);
  title->setAlignment(Qt::AlignCenter);
  title->setStyleSheet(QStringLiteral("color: white; font-size: 28px; font-weight: 700;"));
  auto* text = new QLabel(page.text);
  text->setAlignment(Qt::AlignCenter);
  text->setWordWrap(true);
  text->setStyleSheet(QStringLiteral("color: %1; font-size: 16px;").arg(AppTheme::css(AppTheme::lightTheme().onPrimaryMuted)));
  v->addWidget(disc, 0, Qt::AlignHCenter);
  v->addSpacing(12);
  v->addWidget(title);
  v->addWidget(text);
  for (QWidget* part : {static_cast<QWidget*>(disc), static_cast<QWidget*>(title), static_cast<QWidget*>(text)}) {
    // Each part gets its own opacity effect so that the three can fade at different times.
    // animateIn() looks the effect up through the widget, which owns it.
    part->setGraphicsEffect(new QGraphicsOpacityEffect(part));
  }
  return w;
}

// Icon, title and text fade in over 800 ms, after 100, 200 and 300 ms times
// the page index.
void OnboardingScreen::animateIn(int index) {
  QWidget* page = strip_->widget(index);
  // The stack returns null for an index it does not have.
  if (!page) return;
  auto* layout = page->layout();
  int part = 0;
  for (int i = 0; i < layout->count(); ++i) {
    QWidget* w = layout->itemAt(i)->widget();
    // The extra spacing below the disc is a layout item without a widget. Skipping it before the
    // counter rises keeps the parts at 1, 2 and 3.
    if (!w) continue;
    ++part;
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
    if (!effect) continue;
    // Hidden at once, since the part would otherwise stay visible during the pause that comes
    // before its fade.
    effect->setOpacity(0.0);
    auto* sequence = new QSequentialAnimationGroup(w);
    // On page 2 the pauses are 200, 400 and 600 ms; on page 0 they are all 0, so the parts appear
    // together.
    sequence->addPause(index * 100 * part);
    auto* fade = new QPropertyAnimation(effect, "opacity");
    fade->setDuration(800);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    sequence->addAnimation(fade);
    // The group deletes itself and its fade when it ends, and as a child of the part it also goes
    // if the page is destroyed first.
    sequence->start(QAbstractAnimation::DeleteWhenStopped);
  }
}

int OnboardingScreen::currentPage() const { return strip_->currentIndex(); }

void OnboardingScreen::setCurrentPage(int index) {
  // The range test lets callers pass the current page plus or minus one without checking for the
  // ends. The last test keeps the fade from restarting on the page already shown.
  if (index < 0 || index >= int(pages().size()) || index == currentPage()) return;
  strip_->setCurrentIndex(index);
  // Must follow the switch, because refresh() reads the current page back from the stack.
  refresh();
  animateIn(index);
}

void OnboardingScreen::refresh() {
  const bool last = currentPage() == int(pages().size()) - 1;
  button_->setText(last ? QStringLiteral("开始使用") : QStringLiteral("下一步"));
  auto* row = dots_->layout();
  for (int i = 0; i < row->count(); ++i) {
    QWidget* dot = row->itemAt(i)->widget();
    const bool current = i == currentPage();
    // One dot is 24 wide and the others 8, so the row keeps its total width as the wide one moves.
    dot->setFixedWidth(current ? 24 : 8);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;")
                           .arg(current ? QStringLiteral("white") : AppTheme::css(AppTheme::lightTheme().onPrimaryFaint)));
  }
}

void OnboardingScreen::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QLinearGradient g(0, 0, 0, height());
  g.setColorAt(0, AppTheme::lightTheme().primaryDark);
  g.setColorAt(1, AppTheme::lightTheme().primary);
  p.fillRect(rect(), g);
}

void OnboardingScreen::mousePressEvent(QMouseEvent* event) { pressX_ = int(event->position().x()); }

// A horizontal swipe of 60 px or more pages forwards or backwards.
void OnboardingScreen::mouseReleaseEvent(QMouseEvent* event) {
  // A negative pressX_ means that no press is pending. It is reset below so that each press counts
  // for one swipe at most.
  if (pressX_ < 0) return;
  const int dx = int(event->position().x()) - pressX_;
  pressX_ = -1;
  // A press at 300 released at 230 gives -70 and moves forwards. On the last page the target index
  // is out of range and ignored, so a swipe does not finish the introduction.
  if (dx <= -60) setCurrentPage(currentPage() + 1);
  if (dx >= 60) setCurrentPage(currentPage() - 1);
}

}  // namespace quorvel
