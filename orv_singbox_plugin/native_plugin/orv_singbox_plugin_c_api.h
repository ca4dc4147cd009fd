#pragma once
// The one export of the orv_singbox_plugin_plugin library.

#include "platform/plugin_host/plugin_host_api.h"

#if defined(_WIN32)
#define ORV_SINGBOX_PLUGIN_EXPORT __declspec(dllexport)
#else
#define ORV_SINGBOX_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Looks up (or creates) this library's wrapper of the registrar and registers
// OrvSingboxPlugin with it.
ORV_SINGBOX_PLUGIN_EXPORT void OrvSingboxPluginCApiRegisterWithRegistrar(QuorvelPluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif
