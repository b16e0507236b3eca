/* The one entry point of the window shell library, in plain C types.
 *
 * The launcher and the library each carry their own copy of the core, and
 * the launcher its own C++ runtime: no C++ object (string, container, smart
 * pointer, expected value) crosses between them, only what C can say. The
 * launcher hands over its arguments, the configuration it built (as plain
 * C data, which the library copies into its own record) and the first
 * copy's hand-over endpoint as open descriptors; the library builds its own
 * hand-over server from them, and answers an exit status or an error text.
 *
 * The symbol's name carries the layout's version: a stale library next to a
 * newer launcher lacks it and is refused when it is loaded. */
#ifndef TOVRELUNKA_CORE_WINDOW_SHELL_ABI_H
#define TOVRELUNKA_CORE_WINDOW_SHELL_ABI_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TOVRELUNKA_WINDOW_SHELL_LIBRARY "libtovrelunka-shell.so"
#define TOVRELUNKA_WINDOW_SHELL_ENTRY "tovrelunka_window_shell_run_v3"

/* Text is NUL-terminated UTF-8 and never NULL. */
struct tovrelunka_window_settings {
  const char* label;
  const char* title;
  const char* user_agent;
  const char* url; /* the first page, an app path */
  double width, height;
  /* A size bound, where set (has_... is 1). */
  double min_width, min_height, max_width, max_height;
  int has_min_width, has_min_height, has_max_width, has_max_height;
  int devtools, create, visible; /* 0 or 1 */
};

struct tovrelunka_shell_config {
  const char* product_name;
  const char* version;
  const char* identifier;
  const char* service_home;
  const struct tovrelunka_window_settings* windows;
  size_t window_count;
  const char* const* deep_link_schemes;
  size_t deep_link_scheme_count;
};

struct tovrelunka_window_shell_start {
  /* The program's arguments as it was given them. */
  int argc;
  char** argv;
  /* The configuration, read during the call only. */
  const struct tovrelunka_shell_config* config;
  /* The first copy's claim (its lock file) and its listening hand-over
   * socket, both -1 when this copy holds none (an independent copy), and the
   * socket's path, NUL-terminated UTF-8 (NULL when none). The library owns
   * both descriptors from the call on, whatever it answers. */
  int claim_fd;
  int endpoint_fd;
  const char* endpoint_path;
  /* Where an error's text goes, NUL-terminated UTF-8, cut to fit. */
  char* error;
  size_t error_size;
};

/* Builds the application, runs its event loop and answers 0 with the loop's
 * exit status in *exit_status; answers -1 with the reason in `error` when the
 * application cannot be built. */
typedef int (*tovrelunka_window_shell_entry)(const struct tovrelunka_window_shell_start* start,
                                             int* exit_status);

#ifdef __cplusplus
}
#endif

#endif
