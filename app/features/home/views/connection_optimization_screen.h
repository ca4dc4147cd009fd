#pragma once
// ConnectionOptimizationScreen ("/connection-optimization"): advice for a
// stable connection: the card "优化提示" and five setting rows, which only
// inform (nothing happens on a tap).

#include <QWidget>

namespace quorvel {

class Router;

class ConnectionOptimizationScreen : public QWidget {
  Q_OBJECT
 public:
  explicit ConnectionOptimizationScreen(Router& router, QWidget* parent = nullptr);
};

}  // namespace quorvel
