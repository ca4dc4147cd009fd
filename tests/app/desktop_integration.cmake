# The program's command line and starting with the desktop session: the
# autostart file and the setting that keeps it.
quorvel_add_test(desktop_integration_tests QT
  SOURCES
    app/command_line_test.cpp
    app/core/autostart/autostart_setting_test.cpp
    platform/autostart/autostart_entry_test.cpp
  LIBS quorvel_app_lib)
