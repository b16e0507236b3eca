/* Asks the Wayland compositor for an activation token, as a launcher does
 * before it starts a program (no surface, no input serial), and prints it.
 * Exit status 1 when the compositor has no activation interface or does not
 * answer. */
#include <stdio.h>
#include <string.h>
#include <wayland-client.h>

#include "xdg-activation-v1-client-protocol.h"

static struct xdg_activation_v1 *activation;

static void global(void *data, struct wl_registry *registry, uint32_t name, const char *interface,
                   uint32_t version) {
  (void)data;
  (void)version;
  if (strcmp(interface, xdg_activation_v1_interface.name) == 0 && !activation)
    activation = wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1);
}

static void global_remove(void *data, struct wl_registry *registry, uint32_t name) {
  (void)data;
  (void)registry;
  (void)name;
}

static void done(void *data, struct xdg_activation_token_v1 *token, const char *value) {
  (void)token;
  snprintf(data, 4096, "%s", value);
}

int main(int argc, char **argv) {
  struct wl_display *display = wl_display_connect(NULL);
  if (!display) {
    fprintf(stderr, "activation_token: no Wayland display\n");
    return 1;
  }
  static const struct wl_registry_listener registry_listener = {global, global_remove};
  wl_registry_add_listener(wl_display_get_registry(display), &registry_listener, NULL);
  wl_display_roundtrip(display);
  if (!activation) {
    fprintf(stderr, "activation_token: the compositor has no xdg_activation_v1\n");
    return 1;
  }
  static char value[4096];
  static const struct xdg_activation_token_v1_listener token_listener = {done};
  struct xdg_activation_token_v1 *token = xdg_activation_v1_get_activation_token(activation);
  xdg_activation_token_v1_add_listener(token, &token_listener, value);
  if (argc > 1) xdg_activation_token_v1_set_app_id(token, argv[1]);
  xdg_activation_token_v1_commit(token);
  for (int i = 0; i < 4 && !value[0]; ++i) wl_display_roundtrip(display);
  if (!value[0]) return 1;
  printf("%s\n", value);
  wl_display_disconnect(display);
  return 0;
}
