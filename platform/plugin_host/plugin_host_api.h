/* The C interface between the desktop host (the quorvel executable) and its
 * plug-in libraries.
 *
 * A plug-in library exports one C function that takes a registrar handle,
 * e.g. void OrvSingboxPluginCApiRegisterWithRegistrar(QuorvelPluginRegistrarRef).
 * Handles are opaque except for their first member: the host's function
 * table, through which the plug-in reaches the messenger. Nothing else
 * crosses the library boundary, so plug-ins need no symbols from the host.
 *
 * Messages are byte strings on named channels. A message sent with a reply
 * callback gets exactly one reply; an empty reply means "no answer" (no
 * handler, or the method is not implemented). Everything runs on the host's
 * UI thread. */
#ifndef QUORVEL_PLUGIN_HOST_API_H
#define QUORVEL_PLUGIN_HOST_API_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QUORVEL_HOST_API_VERSION 1u

typedef struct QuorvelHostApi QuorvelHostApi;
typedef struct QuorvelPluginRegistrar {
  const QuorvelHostApi* api;
} QuorvelPluginRegistrar;
typedef QuorvelPluginRegistrar* QuorvelPluginRegistrarRef;
typedef struct QuorvelMessenger {
  const QuorvelHostApi* api;
} QuorvelMessenger;
typedef QuorvelMessenger* QuorvelMessengerRef;
typedef struct QuorvelMessageResponseHandle QuorvelMessageResponseHandle;

typedef struct QuorvelPlatformMessage {
  const char* channel;
  const uint8_t* message;
  size_t message_size;
  /* Pass to send_response exactly once. */
  const QuorvelMessageResponseHandle* response_handle;
} QuorvelPlatformMessage;

typedef void (*QuorvelMessageCallback)(QuorvelMessengerRef messenger, const QuorvelPlatformMessage* message,
                                       void* user_data);
typedef void (*QuorvelBinaryReply)(const uint8_t* data, size_t data_size, void* user_data);
typedef void (*QuorvelRegistrarDestroyedCallback)(QuorvelPluginRegistrarRef registrar);

struct QuorvelHostApi {
  uint32_t version;
  QuorvelMessengerRef (*registrar_get_messenger)(QuorvelPluginRegistrarRef registrar);
  /* Called once when the host destroys the registrar. */
  void (*registrar_set_destruction_handler)(QuorvelPluginRegistrarRef registrar,
                                            QuorvelRegistrarDestroyedCallback callback);
  bool (*messenger_send)(QuorvelMessengerRef messenger, const char* channel, const uint8_t* message,
                         size_t message_size, QuorvelBinaryReply reply, void* user_data);
  void (*messenger_send_response)(QuorvelMessengerRef messenger, const QuorvelMessageResponseHandle* handle,
                                  const uint8_t* data, size_t data_size);
  /* A null callback removes the channel's handler. */
  void (*messenger_set_callback)(QuorvelMessengerRef messenger, const char* channel,
                                 QuorvelMessageCallback callback, void* user_data);
};

#ifdef __cplusplus
}
#endif

#endif
