/*
 * libcore: the proxy core of Quorvel, loaded by the app at run time.
 *
 * Text rules for every entry point below:
 *  - Argument strings are NUL-terminated UTF-8 owned by the caller. The core
 *    copies what it needs during the call and never keeps the pointers.
 *  - Every char* result is a valid, NUL-terminated UTF-8 text, never null.
 *    The empty text means success; any other text is the error message.
 *  - A result belongs to the core and must not be freed. It stays valid until
 *    the next call of the same entry point on the same thread; copy it at once.
 *
 * Every entry point may be called from any thread, in any order.
 *
 * Messages to the app (status events, proxy-group reports) go through the host
 * API handed to setupOnce; the core calls post() from its own threads.
 */
#ifndef QUORVEL_LIBCORE_H
#define QUORVEL_LIBCORE_H

#include <stdint.h>

#if defined(_WIN32)
#  if defined(LIBCORE_BUILDING)
#    define LIBCORE_API __declspec(dllexport)
#  else
#    define LIBCORE_API __declspec(dllimport)
#  endif
#else
#  define LIBCORE_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LibcoreHostApi {
  uint32_t version;   /* 1 */
  void* context;      /* passed back to post */
  /* Queue utf8_text for the receive port; returns 1 when queued, 0 when the port is unknown. */
  int (*post)(void* context, int64_t port, const char* utf8_text);
} LibcoreHostApi;

/* The command number of startCommandClient/stopCommandClient for proxy-group reports. */
#define LIBCORE_COMMAND_GROUPS 13

/* hostApi points to a LibcoreHostApi; the struct is copied. Null forgets the host. */
LIBCORE_API void setupOnce(void* hostApi);

/* Keeps the directories and the status port. box.log is written in workingDir. */
LIBCORE_API char* setup(char* baseDir, char* workingDir, char* tempDir, long long statusPort,
                        unsigned char debug);

/* Validates the configuration document in the file tempPath and writes the normalised
 * document to path. Works without setup. */
LIBCORE_API char* parse(char* path, char* tempPath, unsigned char debug);

/* Replaces the option record (JSON object). Missing members keep their defaults. */
LIBCORE_API char* changeConfigOptions(char* optionsJson);

/* Starts the proxy service with the configuration file configPath. Status events on the
 * status port: Starting, then Started, or Stopped with "alert" and "message" on failure. */
LIBCORE_API char* start(char* configPath, unsigned char disableMemoryLimit);

/* Stops the proxy service: Stopping, then Stopped. Stopping a stopped core succeeds and
 * posts Stopped. */
LIBCORE_API char* stop(void);

/* stop (when running) followed by start. */
LIBCORE_API char* restart(char* configPath, unsigned char disableMemoryLimit);

/* Subscribes port to the reports of command 13 (proxy groups). A later call replaces
 * the port. Any other command is an error. */
LIBCORE_API char* startCommandClient(int command, long long port);

/* Ends the subscription of that command. */
LIBCORE_API char* stopCommandClient(int command);

/* Starts a latency test of the members of the group groupTag; the delays arrive with the
 * next group report. */
LIBCORE_API char* urlTest(char* groupTag);

#ifdef __cplusplus
}
#endif

#endif /* QUORVEL_LIBCORE_H */
