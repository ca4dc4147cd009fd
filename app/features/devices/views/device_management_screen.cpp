/*
 * Builds the device screen once, then redraws it from two observed sources, the device list and
 * the limit rule. A change in either runs refresh(), which picks spinner, error or content and
 * calls rebuild() only when the list differs from the one last drawn. Signing out runs in detached
 * coroutines that outlive a closed screen: they hold the list by shared pointer and the screen by
 * QPointer, and look at that pointer again after each wait before touching the screen.
 */
#include "device_management_screen.h"

#include "app/core/router/router.h"
#include "app/core/theme/app_theme.h"
#include "app/features/common/views/message_dialog.h"
#include "app/features/common/views/notice.h"
#include "app/features/common/views/progress_dialog.h"
#include "app/features/common/views/state_view.h"
#include "app/features/common/views/title_bar.h"
#include "app/features/devices/state/device_list.h"
#include "app/features/devices/state/device_rule.h"
#include "app/features/devices/views/device_cards.h"

#include "orv_singbox_plugin/core/utils/detached.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// The label has no parent yet; the layout it is added to gives it one.
QLabel* heading(const QString& text) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 700; color: %1; padding: 4px 4px 0 4px;")
                           .arg(AppTheme::css(AppTheme::lightTheme().textPrimary)));
  return label;
}

QString quoted(const QString& name) { return QLatin1Char('"') + name + QLatin1Char('"'); }

// Empties a layout whose items are widgets. takeAt() hands the item over to the caller, and
// deleting the item does not delete its widget, so both are released. deleteLater() waits for the
// event loop, so a row is not destroyed inside one of its own signal handlers.
void clear(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
}

}  // namespace

DeviceManagementScreen::DeviceManagementScreen(Router& router, AppScope& scope, QWidget* parent)
    : QWidget(parent),
      router_(router),
      list_(scope.watch<DeviceList>()),
      rule_(scope.get<DeviceRule>()),
      state_(nullptr),
      limit_(new DeviceLimitCard()),
      current_(new QVBoxLayout()),
      others_(new QWidget()),
      rows_(new QVBoxLayout()),
      signOutAll_(new QPushButton(QStringLiteral("退出所有设备"))) {
  const AppTheme& t = AppTheme::lightTheme();
  setObjectName(QStringLiteral("deviceManagementScreen"));
  // A QWidget subclass paints a style sheet background only with this attribute. The selector
  // names the object so that the child widgets don't take the background too.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("QWidget#deviceManagementScreen { background: %1; }").arg(AppTheme::css(t.background)));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(new TitleBar(QStringLiteral("设备管理"), router));

  auto* scroll = new QScrollArea();
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* body = new QWidget();
  body->setObjectName(QStringLiteral("DevicesBody"));
  body->setStyleSheet(QStringLiteral("QWidget#DevicesBody { background: %1; }").arg(AppTheme::css(t.background)));
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(14, 14, 14, 20);
  column->setSpacing(12);
  column->addWidget(limit_);
  column->addWidget(heading(QStringLiteral("当前设备")));
  current_->setContentsMargins(0, 0, 0, 0);
  column->addLayout(current_);

  auto* section = new QVBoxLayout(others_);
  section->setContentsMargins(0, 0, 0, 0);
  section->setSpacing(12);
  section->addWidget(heading(QStringLiteral("其他设备")));
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(10);
  section->addLayout(rows_);
  // Hidden, like the button below, until rebuild() knows whether there is anything to show in it.
  others_->hide();
  column->addWidget(others_);

  signOutAll_->setFixedHeight(46);
  signOutAll_->setCursor(Qt::PointingHandCursor);
  signOutAll_->setStyleSheet(QStringLiteral("QPushButton { background: white; color: %1; border: 1px solid %2; "
                                            "border-radius: 12px; font-size: 15px; font-weight: 600; }")
                                 .arg(AppTheme::css(t.error), AppTheme::css(t.errorOutline)));
  signOutAll_->hide();
  column->addSpacing(4);
  column->addWidget(signOutAll_);
  column->addStretch(1);
  scroll->setWidget(body);
  // state_ is created here and not in the initializer list because it wraps the finished scroll
  // area.
  state_ = new StateView(scroll);
  layout->addWidget(state_, 1);

  connect(state_, &StateView::retry, this, &DeviceManagementScreen::load);
  // Asks for the limit text alone; the retry of the whole screen, one line up, goes through load()
  // and asks for the list as well.
  connect(limit_, &DeviceLimitCard::retry, this, [this] { rule_.load(); });
  connect(signOutAll_, &QPushButton::clicked, this, &DeviceManagementScreen::signOutAllOthers);
  connect(list_.get(), &Observable::changed, this, &DeviceManagementScreen::refresh);
  connect(&rule_, &Observable::changed, this, &DeviceManagementScreen::refresh);
  // Draws the present values, since the signals report only later changes. It uses state_ and
  // limit_, so it has to come after both are built.
  refresh();
}

DeviceManagementScreen::~DeviceManagementScreen() = default;

void DeviceManagementScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A widget gets a show event each time it becomes visible again, so the flag keeps later ones
  // from fetching once more.
  if (asked_) return;
  asked_ = true;
  load();
}

// The list, and with it the limit text unless the run has it.
void DeviceManagementScreen::load() {
  // Nothing waits for the result here; it arrives through the list's changed signal, which runs
  // refresh().
  runDetached(list_->fetch());
  rule_.load();
}

// Null until the first list has been drawn, because only rebuild() fills current_.
CurrentDeviceCard* DeviceManagementScreen::currentCard() const {
  QLayoutItem* item = current_->count() > 0 ? current_->itemAt(0) : nullptr;
  return item ? qobject_cast<CurrentDeviceCard*>(item->widget()) : nullptr;
}

QList<DeviceRow*> DeviceManagementScreen::rows() const {
  QList<DeviceRow*> shown;
  for (int i = 0; i < rows_->count(); ++i) {
    if (auto* row = qobject_cast<DeviceRow*>(rows_->itemAt(i)->widget())) shown << row;
  }
  return shown;
}

// Runs for a change in either source, so it must be cheap to repeat: a new limit text alone
// updates limit_ and leaves the cards as they are.
void DeviceManagementScreen::refresh() {
  limit_->display(rule_.value());
  const auto& devices = list_->value();
  if (devices.isLoading()) {
    // shown_ and the rows stay during a reload, so a list that comes back equal needs no rebuild.
    state_->showLoading();
    return;
  }
  if (devices.hasError()) {
    // Forgets the drawn list, so the next good one is rebuilt even if equal, and
    // signOutAllOthers() counts no devices meanwhile.
    shown_.reset();
    state_->showError(devices.errorMessage());
    return;
  }
  // An empty shown_ differs from every list, even an empty one, so the first answer is always
  // drawn.
  if (shown_ != devices.value()) rebuild(devices.value());
  state_->showContent();
}

void DeviceManagementScreen::rebuild(const QList<DeviceModel>& devices) {
  clear(current_);
  current_->addWidget(new CurrentDeviceCard(currentDevice(devices)));
  clear(rows_);
  const QList<DeviceModel> others = otherDevices(devices);
  for (const DeviceModel& device : others) {
    auto* row = new DeviceRow(device, isRevocable(device, devices));
    // The device is captured by value, because the loop variable refers into a list that ends with
    // this method.
    connect(row, &DeviceRow::deleteAsked, this, [this, device] { deleteDevice(device); });
    rows_->addWidget(row);
  }
  // The two conditions differ: other devices can be listed while none of them may be signed out,
  // and then the section shows without the button.
  others_->setVisible(!others.isEmpty());
  signOutAll_->setVisible(!revocableDevices(devices).isEmpty());
  shown_ = devices;
}

// Looked up anew for each dialog or notice, as the topmost screen can change during a wait; this
// screen stands in when the router has none.
QWidget* DeviceManagementScreen::dialogScreen() { return router_.topmost() ? router_.topmost() : this; }

// The coroutine lambda captures nothing and takes all it needs as parameters: those are copied
// into the coroutine's frame, while captures would vanish with the temporary lambda at the first
// wait. The copied device also stays valid if a rebuild replaces its row while the question is
// open.
void DeviceManagementScreen::deleteDevice(const DeviceModel& device) {
  runDetached(
      [](QPointer<DeviceManagementScreen> self, std::shared_ptr<DeviceList> list, DeviceModel device) -> QCoro::Task<> {
        const QString name = device.displayName();
        auto* dialog = new MessageDialog(self->dialogScreen(), QStringLiteral("删除设备"),
                                         QStringLiteral("确定要删除设备 ") + quoted(name) + QStringLiteral(" 吗？"),
                                         {QStringLiteral("删除"), QStringLiteral("取消")});
        dialog->setPrimaryDestructive();
        const OverlayDialog::Outcome choice = co_await dialog->result();
        // Any outcome but the first button ends here, before a request is made.
        if (!self || choice != OverlayDialog::Outcome::primary) co_return;
        // A QPointer, because the dialog may be destroyed while the service is still answering.
        QPointer<ProgressDialog> progress = new ProgressDialog(self->dialogScreen(), QStringLiteral("正在删除设备..."));
        const bool revoked = co_await list->revokeDevice(device.id);
        // Comes before the check of self, so the progress dialog is closed even when this screen
        // has gone.
        if (progress) progress->close();
        if (!self) co_return;
        if (revoked) {
          Notice::show(self->dialogScreen(), QStringLiteral("已删除设备 ") + quoted(name));
        } else {
          Notice::show(self->dialogScreen(), QStringLiteral("删除失败，请稍后重试"), Notice::defaultMs,
                       Notice::Kind::error);
        }
      }(this, list_, device));
}

void DeviceManagementScreen::signOutAllOthers() {
  // Counts from the list on display, so the number in the question matches what the user sees. It
  // is 0 before the first list and after a failed one, and then no question is asked.
  const int affected = shown_ ? int(revocableDevices(*shown_).size()) : 0;
  if (affected == 0) return;
  runDetached(
      [](QPointer<DeviceManagementScreen> self, std::shared_ptr<DeviceList> list, int affected) -> QCoro::Task<> {
        auto* dialog = new MessageDialog(self->dialogScreen(), QStringLiteral("退出所有设备"),
                                         QStringLiteral("确定要退出所有其他设备吗？这将影响 %1 台设备。").arg(affected),
                                         {QStringLiteral("确定"), QStringLiteral("取消")});
        dialog->setPrimaryDestructive();
        const OverlayDialog::Outcome choice = co_await dialog->result();
        if (!self || choice != OverlayDialog::Outcome::primary) co_return;
        QPointer<ProgressDialog> progress = new ProgressDialog(self->dialogScreen(), QStringLiteral("正在退出设备..."));
        // This count comes from the service's answers and can be lower than affected: with 3
        // devices asked and 1 refused, the notice says 2.
        const int revoked = co_await list->revokeAllOtherDevices();
        if (progress) progress->close();
        if (!self) co_return;
        Notice::show(self->dialogScreen(), QStringLiteral("已退出 %1 台设备").arg(revoked), Notice::defaultMs,
                     Notice::Kind::success);
      }(this, list_, affected));
}

}  // namespace quorvel
