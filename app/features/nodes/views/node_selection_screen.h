#pragma once
// NodeSelectionScreen ("/nodes"): automatic matching, then the free and the
// full region lists, each section with its own spinner, "加载失败" and "重试"
// (which reloads only that list). Opening the screen reloads both lists.
// Choosing stores the selection, closes the screen and connects (choosing
// the selected one again reconnects).

#include "app/features/nodes/models/region.h"

#include "orv_singbox_plugin/core/utils/app_scope.h"

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace quorvel {

class RegionList;
class RegionSelection;
class Router;
class StateView;
class VpnConnectionProvider;

class NodeSelectionScreen : public QWidget {
  Q_OBJECT
 public:
  NodeSelectionScreen(Router& router, AppScope& scope, QWidget* parent = nullptr);

  QWidget* autoCard() const { return auto_; }
  StateView* freeSection() const { return freeState_; }
  StateView* fullSection() const { return fullState_; }
  QLabel* heading(bool free) const { return free ? freeHeading_ : fullHeading_; }
  // The region items shown, in order (their objectName is the region's uid).
  QList<QWidget*> items() const;

  void chooseAuto();
  void choose(const Region& region);

 private:
  void refresh();
  void fill(RegionList& list, StateView* state, QWidget* section, QLabel* heading, QVBoxLayout* items, bool free);
  QWidget* item(const Region& region, bool free, bool selected);

  Router& router_;
  RegionSelection& regions_;
  RegionList& free_;
  RegionList& full_;
  VpnConnectionProvider& provider_;
  QWidget* auto_;
  QLabel* autoCheck_;
  QWidget* freeSection_;
  QWidget* fullSection_;
  QLabel* freeHeading_;
  QLabel* fullHeading_;
  StateView* freeState_;
  StateView* fullState_;
  QVBoxLayout* freeItems_;
  QVBoxLayout* fullItems_;
};

}  // namespace quorvel
