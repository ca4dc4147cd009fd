/*
 * Builds the node picker and turns a click into a stored selection followed by a connection
 * attempt. The constructor lays out one card for automatic matching and two list sections,
 * subscribes to both region lists and to the selection, then starts a reload of each list. A
 * change in one of these three runs refresh(), which repaints the card and has fill() rebuild the
 * rows from the current values, so no row state survives between changes. Clicks go through
 * chooseAuto() or choose(), whose coroutines must cope with the screen closing while the selection
 * is being written.
 */
#include "node_selection_screen.h"

#include "app/core/router/router.h"
#include "app/core/theme/app_theme.h"
#include "app/core/theme/material_icons.h"
#include "app/features/common/views/state_view.h"
#include "app/features/common/views/title_bar.h"
#include "app/features/home/state/vpn_connection_provider.h"
#include "app/features/nodes/state/region_lists.h"
#include "app/features/nodes/state/region_selection.h"
#include "app/features/nodes/views/region_flag.h"

#include "orv_singbox_plugin/core/utils/detached.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// Clears a layout of its widgets.
void clear(QVBoxLayout* layout) {
  // takeAt() hands over the layout item but not the widget inside it, so the two are deleted
  // separately.
  while (QLayoutItem* item = layout->takeAt(0)) {
    // Deferred because a row's own click can lead here: choose() changes the selection, that
    // change runs refresh(), and the button would otherwise be destroyed inside its clicked
    // signal.
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
}

QLabel* sectionHeading(const QString& text) {
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  label->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: 600; color: %1; padding-top: 8px;")
                           .arg(AppTheme::css(AppTheme::lightTheme().textPrimary)));
  return label;
}

}  // namespace

// The state views and row layouts start as null and are set by the section loop, so refresh(),
// which dereferences them, may only run after that loop. Widgets created here without a parent get
// one when they are added to a layout.
NodeSelectionScreen::NodeSelectionScreen(Router& router, AppScope& scope, QWidget* parent)
    : QWidget(parent),
      router_(router),
      regions_(scope.get<RegionSelection>()),
      free_(scope.get<FreeRegions>()),
      full_(scope.get<AllRegions>()),
      provider_(scope.get<VpnConnectionProvider>()),
      auto_(new QPushButton()),
      autoCheck_(new QLabel()),
      freeSection_(new QWidget()),
      fullSection_(new QWidget()),
      freeState_(nullptr),
      fullState_(nullptr),
      freeItems_(nullptr),
      fullItems_(nullptr) {
  const AppTheme& t = AppTheme::lightTheme();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(new TitleBar(QStringLiteral("选择节点"), router_));

  auto* page = new QWidget();
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(16, 12, 16, 16);
  column->setSpacing(10);
  auto* info = new QLabel(QStringLiteral("请选择您要连接的节点"));
  info->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 10px; padding: 10px 12px;")
                          .arg(AppTheme::css(t.field), AppTheme::css(t.textSecondary)));
  column->addWidget(info);

  // Automatic matching.
  auto* autoButton = static_cast<QPushButton*>(auto_);
  // The cast above is valid because auto_, although declared as QWidget, is created as a
  // QPushButton in the initializer list. The object name follows the rows, which are named by
  // their region's uid.
  autoButton->setObjectName(QString::fromLatin1(Region::autoUid));
  autoButton->setCursor(Qt::PointingHandCursor);
  // QPushButton takes its size hint from its own text and icon, not from a layout placed on it, so
  // the height for the two text lines has to be set by hand. The rows in item() do the same.
  autoButton->setMinimumHeight(68);
  auto* autoRow = new QHBoxLayout(autoButton);
  auto* sparkle = new QLabel();
  sparkle->setPixmap(MaterialIcons::pixmap(QStringLiteral("auto_awesome"), t.primary, 26));
  autoRow->addWidget(sparkle);
  auto* autoTexts = new QLabel(QStringLiteral("<b>自动匹配最优线路</b><br><span style='color:%1'>系统将智能选择最佳节点</span>")
                                   .arg(AppTheme::css(t.textSecondary)));
  autoRow->addWidget(autoTexts, 1);
  autoRow->addWidget(autoCheck_);
  connect(autoButton, &QPushButton::clicked, this, &NodeSelectionScreen::chooseAuto);
  column->addWidget(auto_);

  // The two sections.
  for (bool free : {true, false}) {
    QWidget* section = free ? freeSection_ : fullSection_;
    auto* sectionLayout = new QVBoxLayout(section);
    sectionLayout->setContentsMargins(0, 0, 0, 0);
    QLabel* title =
        sectionHeading(free ? QStringLiteral("免费服务器") : QStringLiteral("国家和地区（根据会员等级自动分配对应线路）"));
    sectionLayout->addWidget(title);
    (free ? freeHeading_ : fullHeading_) = title;
    // The state view shows only the spinner or the failure; the items sit
    // below it, so a short list is not padded to the failure page's height.
    auto* state = new StateView(new QWidget());
    state->setErrorIcon(QStringLiteral("cloud_off"));
    sectionLayout->addWidget(state);
    auto* content = new QWidget();
    content->setObjectName(free ? QStringLiteral("freeItems") : QStringLiteral("fullItems"));
    auto* items = new QVBoxLayout(content);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(8);
    sectionLayout->addWidget(content);
    RegionList& list = free ? free_ : full_;
    // The capture binds to the RegionList object that the local reference names, so it remains
    // valid after this pass of the loop for as long as the list itself lives.
    connect(state, &StateView::retry, this, [&list] { runDetached(list.reload()); });
    (free ? freeState_ : fullState_) = state;
    (free ? freeItems_ : fullItems_) = items;
    column->addWidget(section);
  }
  column->addStretch(1);

  auto* scroll = new QScrollArea();
  // Lets the page follow the viewport's width; otherwise it would keep its own size and not
  // stretch with the window.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(page);
  layout->addWidget(scroll, 1);

  // Connected before the reloads start, so changes they cause straight away already reach
  // refresh().
  connect(&free_, &Observable::changed, this, &NodeSelectionScreen::refresh);
  connect(&full_, &Observable::changed, this, &NodeSelectionScreen::refresh);
  connect(&regions_, &Observable::changed, this, &NodeSelectionScreen::refresh);
  // Opening the screen fetches both lists again; nothing waits for them here.
  runDetached(free_.reload());
  runDetached(full_.reload());
  // Paints the current selection and list states now, without depending on a change signal having
  // arrived.
  refresh();
}

// Walks the layouts rather than the child widgets, so rows already taken out by clear() but still
// awaiting deletion are not returned. Free rows come before full ones.
QList<QWidget*> NodeSelectionScreen::items() const {
  QList<QWidget*> out;
  for (QVBoxLayout* layout : {freeItems_, fullItems_}) {
    for (int i = 0; i < layout->count(); ++i) {
      if (QWidget* w = layout->itemAt(i)->widget()) out << w;
    }
  }
  return out;
}

// Repaints everything whichever source changed, because a new selection moves the check mark
// between the card and the rows of both sections.
void NodeSelectionScreen::refresh() {
  const AppTheme& t = AppTheme::lightTheme();
  const bool isAuto = regions_.isAuto();
  // An empty pixmap removes the check mark while the label stays in the row.
  autoCheck_->setPixmap(isAuto ? MaterialIcons::pixmap(QStringLiteral("check_circle"), t.primary, 22) : QPixmap());
  auto_->setStyleSheet(QStringLiteral("QPushButton { text-align: left; background: %1; border: %2px solid %3; "
                                      "border-radius: 14px; padding: 6px 10px; }")
                           .arg(AppTheme::css(t.surface))
                           .arg(isAuto ? 2 : 1)
                           .arg(AppTheme::css(isAuto ? t.primary : t.divider)));
  fill(free_, freeState_, freeSection_, freeHeading_, freeItems_, true);
  fill(full_, fullState_, fullSection_, fullHeading_, fullItems_, false);
}

// Rebuilds one section from its list: loading and failure show the state view alone, an empty list
// hides the section, and otherwise there is one row per region. The value is read only once
// loading and failure are ruled out, which the short-circuit in the heading's condition respects
// too.
void NodeSelectionScreen::fill(RegionList& list, StateView* state, QWidget* section, QLabel* heading,
                               QVBoxLayout* items, bool free) {
  const RegionListValue& value = list.value();
  clear(items);
  // Undoes the hiding done for an empty list on an earlier call, so that a later spinner or
  // failure can be seen.
  section->setVisible(true);
  // The heading names regions: only a loaded list with some has it.
  heading->setVisible(!value.isLoading() && !value.hasError() && !value.value().isEmpty());
  state->setVisible(value.isLoading() || value.hasError());
  if (value.isLoading()) {
    state->showLoading();
    return;
  }
  if (value.hasError()) {
    state->showError(QStringLiteral("加载失败"));
    return;
  }
  if (value.value().isEmpty()) {
    section->setVisible(false);
    return;
  }
  const std::optional<Region>& selected = regions_.value();
  for (const Region& region : value.value()) {
    // With automatic matching on, no row is marked, only the card. Matching goes by uid, so a
    // region present in both lists is marked in both sections.
    const bool isSelected = selected && !regions_.isAuto() && selected->uid == region.uid;
    items->addWidget(item(region, free, isSelected));
  }
  state->showContent();
}

QWidget* NodeSelectionScreen::item(const Region& region, bool free, bool selected) {
  const AppTheme& t = AppTheme::lightTheme();
  QColor accent = t.muted;
  QString badge;
  if (free) {
    badge = QStringLiteral("免费");
  } else {
    badge = region.levelDesc ? region.levelDesc->name : QString();
    // A region without a level description falls to amber like those of another type, and its
    // empty badge text means no badge label is added below.
    accent = region.levelDesc && region.levelDesc->type == 1 ? t.primary : t.amber;
  }
  auto* button = new QPushButton();
  button->setObjectName(region.uid);
  button->setCursor(Qt::PointingHandCursor);
  button->setMinimumHeight(56);
  button->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: %2px solid %3; border-radius: 14px; }")
                            .arg(AppTheme::css(t.surface))
                            .arg(selected ? 2 : 1)
                            .arg(AppTheme::css(selected ? (free ? t.textSecondary : accent) : t.divider)));
  auto* row = new QHBoxLayout(button);
  row->setContentsMargins(14, 6, 14, 6);
  auto* flag = new QLabel(regionFlag(region.isoCode));
  flag->setStyleSheet(QStringLiteral("font-size: 24px; color: %1;").arg(AppTheme::css(t.primaryDeep)));
  row->addWidget(flag);
  auto* name = new QLabel(region.countryName);
  name->setStyleSheet(QStringLiteral("font-size: 15px; color: %1;").arg(AppTheme::css(t.textPrimary)));
  row->addWidget(name, 1);
  if (!badge.isEmpty()) {
    QColor ground = free ? t.field : accent;
    // The badge's ground is the accent at 36 of 255, about 14 % opacity, so the text in the full
    // accent stands out against it.
    if (!free) ground.setAlpha(36);
    auto* label = new QLabel(badge);
    label->setObjectName(QStringLiteral("badge"));
    label->setFixedHeight(20);
    label->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 10px; padding: 0 8px; font-size: 11px;")
                             .arg(AppTheme::css(ground), AppTheme::css(free ? t.textSecondary : accent)));
    row->addWidget(label, 0, Qt::AlignVCenter);
  }
  if (selected) {
    auto* check = new QLabel();
    check->setPixmap(MaterialIcons::pixmap(QStringLiteral("check_circle"), free ? t.textSecondary : accent, 22));
    row->addWidget(check);
  }
  // The region is captured by copy because the reference points into the list's value, which may
  // be replaced while the button still exists.
  connect(button, &QPushButton::clicked, this, [this, region] { choose(region); });
  return button;
}

// The lambda captures nothing and takes all it needs as parameters: those are kept in the
// coroutine frame, whereas captures would vanish with the temporary lambda at the first
// suspension. The services are passed by reference and must outlive the coroutine.
void NodeSelectionScreen::chooseAuto() {
  runDetached([](QPointer<NodeSelectionScreen> self, RegionSelection& regions, Router& router,
                 VpnConnectionProvider& provider) -> QCoro::Task<> {
    co_await regions.selectAutoRegion();
    // The screen may have been destroyed or hidden during the wait. The choice has been made by
    // then, but closing a page and connecting would act on whatever the user has moved on to.
    if (!self || !self->isVisible()) co_return;
    // Popping comes first so that topmost() names the page beneath this screen. From here on only
    // the parameters are used, since the pop may end the screen.
    router.pop();
    co_await provider.connectAfterNodeSelected(router.topmost());
  }(this, regions_, router_, provider_));
}

// Works like chooseAuto(), with the region passed by value so that the coroutine owns a copy that
// outlasts the caller's reference.
void NodeSelectionScreen::choose(const Region& region) {
  runDetached([](QPointer<NodeSelectionScreen> self, RegionSelection& regions, Router& router,
                 VpnConnectionProvider& provider, Region region) -> QCoro::Task<> {
    co_await regions.selectRegion(region);
    if (!self || !self->isVisible()) co_return;
    router.pop();
    co_await provider.connectAfterNodeSelected(router.topmost());
  }(this, regions_, router_, provider_, region));
}

}  // namespace quorvel
