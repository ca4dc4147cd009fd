#pragma once
// Windows: the user's Run key (HKCU\Software\Microsoft\Windows\CurrentVersion\Run),
// without Qt (autostart_entry.cpp turns the results into its texts). Each call
// names one value of that key and touches nothing else.

#ifdef _WIN32

#include <optional>
#include <string>

namespace quorvel::win32 {

// The value's text; nullopt when there is no such value (or it is not text).
std::optional<std::wstring> runValue(const wchar_t* name);
// Sets the value to `command` (REG_SZ). Gives an error text, empty on success.
std::wstring setRunValue(const wchar_t* name, const std::wstring& command);
// Deletes the value; a missing value is no error. Gives an error text, empty on success.
std::wstring removeRunValue(const wchar_t* name);

}  // namespace quorvel::win32

#endif  // _WIN32
