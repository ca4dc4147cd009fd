// The web engine module's one export: a new page over Qt WebEngine.

#include "platform/elevation/elevation_check.h"
#include "platform/web_engine/engine_web_page.h"

#include <QtGlobal>

#include <type_traits>

namespace {

// Chromium keeps its sandbox for a normal user; it cannot start one as root,
// so only then is it turned off. Read when the engine starts, on the first
// profile: this runs before that.
void chooseSandbox() {
  static const bool chosen = [] {
    if (quorvel::ProcessElevationCheck().elevated()) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    return true;
  }();
  (void)chosen;
}

}  // namespace

extern "C" Q_DECL_EXPORT quorvel::WebEnginePage* quorvelCreateWebEnginePage(QWidget* parent,
                                                                            quorvel::WebEnginePage::Events* events) {
  static_assert(std::is_same_v<decltype(&quorvelCreateWebEnginePage), quorvel::CreateWebEnginePage>);
  chooseSandbox();
  return new quorvel::EngineWebPage(parent, events);
}
