#pragma once
// AppScope: the shared state scope of the application. It owns every
// process-lifetime service and hands out auto-disposed holders.
//
//   scope.get<T>()    the process-lifetime T, built on first use and destroyed
//                     with the scope (in reverse order of creation).
//   scope.watch<T>()  an auto-disposed holder: the scope keeps only a weak
//                     reference, so the holder dies when its last observer lets
//                     go, and the next watch() builds a fresh one.
//   scope.observe<T>(grace)  a watch<T>() handle whose release keeps the
//                     holder alive for `grace` more.
//   scope.keepAlive(holder, time)  holds one more reference for that time
//                     (released at the latest with the scope).
//   scope.override<T>(instance)    replaces what get/watch would build (tests).
//
// T is built as T(AppScope&) when that constructor exists, else T(); a T with
// neither needs overrideFactory (get/watch throw std::logic_error without).
// The scope lives on the UI thread; it is not thread-safe.

#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace quorvel {

struct ScopeSettings {
  std::optional<QString> pluginEnvironment;
  std::optional<QString> appEnvironment;
};

class AppScope {
 public:
  explicit AppScope(ScopeSettings settings = {}) : settings_(std::move(settings)) {}
  ~AppScope() {
    // Later objects may use earlier ones while they shut down.
    while (!owned_.empty()) owned_.pop_back();
  }
  AppScope(const AppScope&) = delete;
  AppScope& operator=(const AppScope&) = delete;

  // The environment values ("prod" in the application). Throws when the scope
  // was built without them.
  QString pluginEnvironment() const { return requireEnvironment(settings_.pluginEnvironment); }
  QString appEnvironment() const { return requireEnvironment(settings_.appEnvironment); }

  template <typename T>
  T& get() {
    auto key = std::type_index(typeid(T));
    if (auto it = singletons_.find(key); it != singletons_.end()) return *static_cast<T*>(it->second);
    std::shared_ptr<T> made = overridden<T>();
    if (!made) made = build<T>();
    singletons_[key] = made.get();
    owned_.push_back(made);
    return *made;
  }

  template <typename T>
  bool has() const {
    return singletons_.count(std::type_index(typeid(T))) > 0;
  }

  template <typename T>
  std::shared_ptr<T> watch() {
    auto key = std::type_index(typeid(T));
    if (auto it = holders_.find(key); it != holders_.end()) {
      if (auto alive = std::static_pointer_cast<T>(it->second.lock())) return alive;
    }
    std::shared_ptr<T> made = overridden<T>();
    if (!made) made = build<T>();
    holders_[key] = made;
    return made;
  }

  // An observer handle of the auto-disposed T (the holder of watch<T>()).
  // Releasing the handle keeps the holder alive for `grace` more, so an
  // observer that comes within that time finds the same holder.
  template <typename T>
  std::shared_ptr<T> observe(std::chrono::milliseconds grace) {
    struct Observation {
      std::shared_ptr<T> holder;
      std::chrono::milliseconds grace;
      AppScope* scope;
      QPointer<QObject> keepers;  // null once the scope is gone
      ~Observation() {
        if (keepers) scope->keepAlive(std::move(holder), grace);
      }
    };
    auto observation =
        std::make_shared<Observation>(Observation{watch<T>(), grace, this, QPointer<QObject>(keepers_.get())});
    return std::shared_ptr<T>(observation, observation->holder.get());
  }

  // Keeps `holder` alive for at least `time` from now, and never beyond the
  // scope's own life.
  template <typename T>
  void keepAlive(std::shared_ptr<T> holder, std::chrono::milliseconds time) {
    auto* timer = new QTimer(keepers_.get());
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, holder]() mutable {
      holder.reset();
      timer->deleteLater();
    });
    timer->start(time);
  }

  // Makes get<T>() and watch<T>() give `instance` (get: for the scope's life).
  template <typename T>
  void override(std::shared_ptr<T> instance) {
    overrides_[std::type_index(typeid(T))] = std::move(instance);
  }

  // Registers how T is built instead of its default construction.
  template <typename T>
  void overrideFactory(std::function<std::shared_ptr<T>(AppScope&)> factory) {
    factories_[std::type_index(typeid(T))] = [factory](AppScope& s) -> std::shared_ptr<void> { return factory(s); };
  }

 private:
  static QString requireEnvironment(const std::optional<QString>& value) {
    if (!value) throw std::logic_error("override environmentProvider");
    return *value;
  }

  template <typename T>
  std::shared_ptr<T> overridden() {
    auto key = std::type_index(typeid(T));
    if (auto it = overrides_.find(key); it != overrides_.end()) return std::static_pointer_cast<T>(it->second);
    if (auto it = factories_.find(key); it != factories_.end()) return std::static_pointer_cast<T>(it->second(*this));
    return nullptr;
  }

  template <typename T>
  std::shared_ptr<T> build() {
    if constexpr (std::is_constructible_v<T, AppScope&>) {
      return std::make_shared<T>(*this);
    } else if constexpr (std::is_default_constructible_v<T>) {
      return std::make_shared<T>();
    } else {
      // Built only through a registered factory or an override.
      throw std::logic_error(std::string("no factory registered for ") + typeid(T).name());
    }
  }

  ScopeSettings settings_;
  std::unordered_map<std::type_index, void*> singletons_;
  std::vector<std::shared_ptr<void>> owned_;
  std::unordered_map<std::type_index, std::weak_ptr<void>> holders_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> overrides_;
  std::unordered_map<std::type_index, std::function<std::shared_ptr<void>(AppScope&)>> factories_;
  // The timers of keepAlive, destroyed first (with the holders they keep,
  // which may use the singletons above).
  std::unique_ptr<QObject> keepers_ = std::make_unique<QObject>();
};

}  // namespace quorvel
