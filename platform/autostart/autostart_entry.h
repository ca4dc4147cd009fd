#pragma once
// AutostartEntry: the desktop session's entry that starts this program when
// the user logs in, with --minimized (hidden in the tray).
//
//   Linux:   an XDG autostart file, $XDG_CONFIG_HOME/autostart/quorvel.desktop
//            (normally ~/.config/autostart), written atomically;
//   Windows: the value "Quorvel" under HKCU\Software\Microsoft\Windows\CurrentVersion\Run.
//
//   std::unique_ptr<AutostartEntry> entry = AutostartEntry::forProgram(QCoreApplication::applicationFilePath());
//   QString error = entry->create();   // empty on success
//
// Only this program's own entry is ever written or removed.

#include <QString>

#include <memory>

namespace quorvel {

class AutostartEntry {
 public:
  virtual ~AutostartEntry() = default;

  // The system's entry for the program at `programPath` (the running
  // executable, links resolved).
  static std::unique_ptr<AutostartEntry> forProgram(const QString& programPath);

  // Whether the entry is there and in force (an XDG file switched off with
  // Hidden=true or X-GNOME-Autostart-enabled=false counts as gone).
  virtual bool exists() const = 0;
  // Whether the entry is there and starts what create() would write.
  virtual bool current() const = 0;
  // Creates the entry, or replaces one that starts something else. Gives an
  // error text, empty on success.
  virtual QString create() = 0;
  // Removes the entry; nothing there is no error. Gives an error text, empty on success.
  virtual QString remove() = 0;
};

// The XDG autostart file `<configDir>/autostart/quorvel.desktop` whose Exec
// line runs `command` with --minimized.
class XdgAutostartEntry : public AutostartEntry {
 public:
  XdgAutostartEntry(QString configDir, QString command);

  // The command for the program at `programPath`: "quorvel" when that name on
  // the PATH leads to the same program (an installed package), else the full path.
  static QString commandFor(const QString& programPath);
  // `command` with --minimized as a desktop entry's Exec value: quoted where
  // the format asks for it, '%' doubled.
  static QString execLine(const QString& command);

  QString path() const;
  QString contents() const;

  bool exists() const override;
  bool current() const override;
  QString create() override;
  QString remove() override;

 private:
  QString configDir_;
  QString command_;
};

}  // namespace quorvel
