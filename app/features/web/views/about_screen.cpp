/*
 * Builds the complete screen in the constructor, then fills in the parts that depend on the remote
 * configuration when a detached task has fetched it. The application card shows at once, while the
 * contact and legal cards sit inside load_, which switches between spinner, error and content.
 * fill() keeps the configuration in config_ and writes the visible values. The button handlers
 * read config_ at the moment of the click, so they can be connected long before it arrives and
 * must cope with it being empty.
 */
#include "about_screen.h"

#include "app/core/app_info/app_info.h"
#include "app/core/router/router.h"
#include "app/core/theme/app_theme.h"
#include "app/core/theme/material_icons.h"
#include "app/features/common/views/inline_state.h"
#include "app/features/common/views/message_dialog.h"
#include "app/features/common/views/notice.h"
#include "app/features/common/views/title_bar.h"
#include "app/features/update/state/app_config.h"
#include "app/features/web/models/web_pages.h"
#include "platform/desktop/clipboard.h"
#include "platform/desktop/url_opener.h"

#include "orv_singbox_plugin/core/model/deployment_settings.h"
#include "orv_singbox_plugin/core/utils/detached.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// Plain text format matters because some of these labels show configured values: markup in them
// appears as written instead of being rendered. The label has no parent until the caller adds it
// to a layout.
QLabel* plain(const QString& text, const QString& style) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setStyleSheet(style);
  return label;
}

// Hands back two things: the frame, which the caller must add to a layout, and through column the
// layout inside it, which receives the rows. The style is bound to the object name because QLabel
// is itself a QFrame, and a rule for the bare type would draw the border around each label in the
// card too.
QFrame* card(QVBoxLayout*& column) {
  auto* frame = new QFrame();
  frame->setObjectName(QStringLiteral("aboutCard"));
  frame->setStyleSheet(QStringLiteral("#aboutCard { background: white; border: 1px solid %1; border-radius: 16px; }")
                           .arg(AppTheme::css(AppTheme::lightTheme().divider)));
  column = new QVBoxLayout(frame);
  column->setContentsMargins(16, 14, 16, 14);
  column->setSpacing(10);
  return frame;
}

QPushButton* smallAction(const QString& text) {
  auto* button = new QPushButton(text);
  button->setCursor(Qt::PointingHandCursor);
  button->setFlat(true);
  button->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; font-size: 13px; padding: 2px 6px; }")
                            .arg(AppTheme::css(AppTheme::lightTheme().primary)));
  return button;
}

// Ends with a semicolon so that callers can append declarations. The application name adds
// "font-size: 18px;", which overrides the 15px here because the later declaration wins.
QString heading() {
  return QStringLiteral("font-size: 15px; font-weight: 700; color: %1;")
      .arg(AppTheme::css(AppTheme::lightTheme().textPrimary));
}

}  // namespace

AboutScreen::AboutScreen(Router& router, AppScope& scope, UrlOpener& opener, Clipboard& clipboard, QWidget* parent)
    : QWidget(parent), router_(router), scope_(scope), opener_(opener), clipboard_(clipboard) {
  const AppTheme& t = AppTheme::lightTheme();
  setObjectName(QStringLiteral("Page"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(new TitleBar(QStringLiteral("关于我们"), router));

  auto* page = new QWidget();
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(16, 12, 16, 16);
  column->setSpacing(14);
  const QString secondary = QStringLiteral("font-size: 13px; color: %1;").arg(AppTheme::css(t.textSecondary));

  // The application.
  QVBoxLayout* app = nullptr;
  // card() sets app as a side effect, so the rows of this card can be added only after this call.
  column->addWidget(card(app));
  auto* icon = new QLabel();
  const QPixmap picture(QStringLiteral(":/assets/images/app_icon.png"));
  // Without the picture resource a 40 px glyph on a tinted rounded square stands in, centred
  // because it is smaller than the 64 px label.
  if (picture.isNull()) {
    icon->setPixmap(MaterialIcons::pixmap(QStringLiteral("apps"), t.primary, 40));
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("background: %1; border-radius: 16px;").arg(AppTheme::css(t.field)));
  } else {
    // Scaled to physical pixels: at a device pixel ratio of 1.5 the picture becomes 96 pixels
    // wide. The scaled contents setting then fits it into the 64 by 64 logical label, which keeps
    // it sharp on dense displays.
    icon->setPixmap(picture.scaled(64 * devicePixelRatio(), 64 * devicePixelRatio(), Qt::KeepAspectRatio,
                                   Qt::SmoothTransformation));
    icon->setScaledContents(true);
  }
  icon->setFixedSize(64, 64);
  app->addWidget(icon, 0, Qt::AlignHCenter);
  const std::optional<AppInfo>& info = scope.get<AppInfoHolder>().value();
  name_ = plain(info ? info->appName : QStringLiteral("Quorvel"), heading() + QStringLiteral("font-size: 18px;"));
  name_->setAlignment(Qt::AlignHCenter);
  app->addWidget(name_);
  const PackageInfo package = PackageInfo::current();
  QString version;
  // The package's own version comes first and the application info is the fallback. Version 1.2.0
  // with build 34 reads "V1.2.0 (34)"; when neither source has one, only the caption is left.
  if (!package.version.isEmpty()) {
    version = QStringLiteral("V%1 (%2)").arg(package.version, package.buildNumber);
  } else if (info) {
    version = QStringLiteral("V%1 (%2)").arg(info->version, info->buildNumber);
  }
  version_ = plain(QStringLiteral("版本：") + version, secondary);
  version_->setAlignment(Qt::AlignHCenter);
  app->addWidget(version_);
  app->addWidget(plain(QStringLiteral("我们致力于为用户提供安全、稳定、高速的网络优化服务，让您的网络体验更加顺畅。"
                                      "通过专业的网络加速技术，我们帮助用户解决网络延迟、卡顿等问题。"),
                       secondary));

  // The contact and legal cards wait for the configuration.
  auto* details = new QWidget();
  auto* detailColumn = new QVBoxLayout(details);
  detailColumn->setContentsMargins(0, 0, 0, 0);
  detailColumn->setSpacing(14);
  QVBoxLayout* contact = nullptr;
  detailColumn->addWidget(card(contact));
  contact->addWidget(plain(QStringLiteral("联系我们"), heading()));
  // Icon name and caption of each contact row. The index is shared with values_, copies_ and
  // contactValue(): 0 is the customer e-mail, 1 the business e-mail, 2 the web site. Reordering
  // the table means changing the copy handlers and fill() as well.
  const std::pair<const char*, const char*> rows[] = {
      {"mail", "客服邮箱(自动回复最新官网地址)"}, {"business_center", "商务合作"}, {"language", "官方网站"}};
  for (int i = 0; i < 3; ++i) {
    auto* row = new QHBoxLayout();
    auto* rowIcon = new QLabel();
    rowIcon->setPixmap(MaterialIcons::pixmap(QString::fromLatin1(rows[i].first), t.primary, 20));
    row->addWidget(rowIcon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    texts->addWidget(plain(QString::fromUtf8(rows[i].second), secondary));
    values_[i] = plain(QString(), QStringLiteral("font-size: 14px; color: %1;").arg(AppTheme::css(t.textPrimary)));
    values_[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The web site row shows its value in a clickable button instead of a label, which is why
    // contactValue() reads site_ for row 2.
    if (i == 2) {
      site_ = new QPushButton();
      site_->setCursor(Qt::PointingHandCursor);
      site_->setFlat(true);
      site_->setStyleSheet(QStringLiteral("QPushButton { color: %1; text-decoration: underline; border: none; "
                                          "text-align: left; font-size: 14px; padding: 0; }")
                               .arg(AppTheme::css(t.primary)));
      connect(site_, &QPushButton::clicked, this, [this] {
        if (std::optional<QUrl> url = officialSite(site_->text())) opener_.open(*url);
      });
      texts->addWidget(site_);
      values_[i]->hide();
    } else {
      texts->addWidget(values_[i]);
    }
    row->addLayout(texts, 1);
    copies_[i] = smallAction(QStringLiteral("复制"));
    row->addWidget(copies_[i], 0, Qt::AlignVCenter);
    contact->addLayout(row);
  }
  // Copies from config_ and not from the label, so the dash shown in place of an empty e-mail is
  // not what reaches the clipboard.
  connect(copies_[0], &QPushButton::clicked, this, [this] { copy(config_ ? config_->customerEmail : QString()); });
  connect(copies_[1], &QPushButton::clicked, this, [this] { copy(config_ ? config_->businessEmail : QString()); });
  connect(copies_[2], &QPushButton::clicked, this, [this] {
    const QString official = config_ ? config_->officialAddress : QString();
    copy(!official.isEmpty() ? official
                             : QStringLiteral("https://") + scope_.get<DeploymentSettings>().defaultWebsiteHost);
  });

  QVBoxLayout* legal = nullptr;
  detailColumn->addWidget(card(legal));
  legal->addWidget(plain(QStringLiteral("法律信息"), heading()));
  const char* labels[] = {"用户协议", "隐私政策"};
  for (int i = 0; i < 2; ++i) {
    auto* row = new QHBoxLayout();
    row->addWidget(plain(QString::fromUtf8(labels[i]),
                         QStringLiteral("font-size: 14px; color: %1;").arg(AppTheme::css(t.textPrimary))),
                   1);
    views_[i] = smallAction(QStringLiteral("查看"));
    row->addWidget(views_[i]);
    legal->addLayout(row);
    const QString label = QString::fromUtf8(labels[i]);
    // label and i are captured by value because both are gone after this pass of the loop, while
    // config_ is looked up through this at each click.
    connect(views_[i], &QPushButton::clicked, this, [this, label, i] {
      openLegal(label, config_ ? (i == 0 ? config_->agreementUrl : config_->privacyUrl) : QString());
    });
  }
  load_ = new InlineState(details);
  column->addWidget(load_);
  column->addStretch(1);

  auto* scroll = new QScrollArea();
  // Lets the page follow the width of the window, so the wrapped labels reflow and only the excess
  // height scrolls.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(page);
  layout->addWidget(scroll, 1);

  // Comes before the task starts: if the fetch finishes without waiting, fill() has already
  // switched to the content, and a later call here would put the spinner back over it.
  load_->showLoading();
  // self and scope are parameters, not captures, because parameters live in the coroutine's frame
  // while the captures would vanish with the temporary lambda at the first suspension. The scope
  // is held by reference and has to outlive the fetch.
  runDetached([](QPointer<AboutScreen> self, AppScope& scope) -> QCoro::Task<> {
    std::optional<AppConfigModel> config;
    QString failure;
    try {
      config = co_await scope.watch<AppConfig>()->fetch();
    } catch (const std::exception& e) {
      failure = QString::fromUtf8(e.what());
    } catch (...) {
      failure = QStringLiteral("未知错误");
    }
    // The screen may have been closed during the wait; the QPointer is null then, and nothing of
    // the screen may be touched.
    if (!self) co_return;
    // Tests for null and not for empty: an exception with an empty message still gives a non-null
    // string and must count as a failure. A fetch that succeeds without a configuration leaves
    // failure null and goes on to fill().
    if (!failure.isNull()) {
      self->load_->showError(QStringLiteral("加载失败: ") + failure, false);
      co_return;
    }
    self->fill(config);
  }(this, scope));
}

QString AboutScreen::versionText() const { return version_->text(); }

QString AboutScreen::contactValue(int row) const { return row == 2 ? site_->text() : values_[row]->text(); }

// Accepts an empty configuration too: the e-mails then show the dash and the link shows the
// default host. The content is revealed last, once the values are in place.
void AboutScreen::fill(const std::optional<AppConfigModel>& config) {
  config_ = config;
  auto shown = [](const QString& value) { return value.isEmpty() ? QStringLiteral("—") : value; };
  values_[0]->setText(shown(config ? config->customerEmail : QString()));
  values_[1]->setText(shown(config ? config->businessEmail : QString()));
  const QString official = config ? config->officialAddress : QString();
  site_->setText(official.isEmpty() ? scope_.get<DeploymentSettings>().defaultWebsiteHost : official);
  load_->showContent();
}

void AboutScreen::copy(const QString& text) {
  clipboard_.setText(text);
  Notice::show(this, QStringLiteral("已复制到剪贴板"), 2000);
}

// Checks only that something is left after trimming; any other text goes to the "/webview" route,
// with the row's label as the title. An empty address, which is also what a click without a
// configuration passes, ends in the dialog.
void AboutScreen::openLegal(const QString& label, const QString& address) {
  const QString trimmed = address.trimmed();
  if (!trimmed.isEmpty()) {
    router_.push(QStringLiteral("/webview"), {{QStringLiteral("title"), label}, {QStringLiteral("url"), trimmed}});
    return;
  }
  auto* dialog = new MessageDialog(this, label, QStringLiteral("链接为空，稍后重试"), {QStringLiteral("确定")});
  dialog->setTextColor(AppTheme::lightTheme().error);
}

}  // namespace quorvel
