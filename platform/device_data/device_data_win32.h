#pragma once
// The Windows sources of the device data, without Qt (device_data.cpp turns
// them into its texts): values of the machine's registry and the computer's
// DNS name.

#ifdef _WIN32

#include <string>

namespace quorvel::win32 {

// A text (REG_SZ) value under HKEY_LOCAL_MACHINE; empty when it cannot be read.
std::wstring machineRegistryText(const wchar_t* key, const wchar_t* name);
// The computer's fully qualified DNS name; empty when it cannot be read.
std::wstring computerDnsName();

}  // namespace quorvel::win32

#endif  // _WIN32
