#include "shell/src/lib/window_activation.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include "activation.h"

#ifdef TOVRELUNKA_HAVE_WAYLAND
#include <wayland-client.h>

#include "xdg-activation-v1-client-protocol.h"
#endif

namespace tovrelunka {
namespace {

#ifdef TOVRELUNKA_HAVE_WAYLAND

// The compositor's activation interface, reached on a private event queue
// of the toolkit's connection: the requests and answers here never mix with
// the toolkit's own dispatching.
class WaylandActivation {
 public:
  explicit WaylandActivation(wl_display* display) : display_(display) {
    queue_ = wl_display_create_queue(display_);
    wrapper_ = static_cast<wl_display*>(wl_proxy_create_wrapper(display_));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper_), queue_);
    registry_ = wl_display_get_registry(wrapper_);
    static const wl_registry_listener listener = {
        [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
          auto* self = static_cast<WaylandActivation*>(data);
          if (std::string_view(interface) == xdg_activation_v1_interface.name && !self->activation_)
            self->activation_ = static_cast<xdg_activation_v1*>(
                wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
        },
        [](void*, wl_registry*, uint32_t) {},
    };
    wl_registry_add_listener(registry_, &listener, this);
    wl_display_roundtrip_queue(display_, queue_);
  }

  ~WaylandActivation() {
    if (activation_) xdg_activation_v1_destroy(activation_);
    wl_registry_destroy(registry_);
    wl_proxy_wrapper_destroy(wrapper_);
    wl_event_queue_destroy(queue_);
  }

  bool available() const { return activation_ != nullptr; }

  // A token for `surface`, asked for without an input serial: the program
  // asks on its own, not in answer to an input event. Empty when the
  // compositor does not answer.
  std::string own_token(wl_surface* surface, const char* app_id) {
    if (!activation_) return {};
    xdg_activation_token_v1* request = xdg_activation_v1_get_activation_token(activation_);
    std::string token;
    bool done = false;
    struct Answer {
      std::string* token;
      bool* done;
    } answer{&token, &done};
    static const xdg_activation_token_v1_listener listener = {
        [](void* data, xdg_activation_token_v1*, const char* value) {
          auto* a = static_cast<Answer*>(data);
          *a->token = value;
          *a->done = true;
        },
    };
    xdg_activation_token_v1_add_listener(request, &listener, &answer);
    xdg_activation_token_v1_set_surface(request, surface);
    xdg_activation_token_v1_set_app_id(request, app_id);
    xdg_activation_token_v1_commit(request);
    // The compositor answers the commit at once; a few round trips at most.
    for (int i = 0; i < 4 && !done; ++i)
      if (wl_display_roundtrip_queue(display_, queue_) < 0) break;
    xdg_activation_token_v1_destroy(request);
    return token;
  }

  void activate(const std::string& token, wl_surface* surface) {
    xdg_activation_v1_activate(activation_, token.c_str(), surface);
    wl_display_flush(display_);
  }

 private:
  wl_display* display_;
  wl_event_queue* queue_ = nullptr;
  wl_display* wrapper_ = nullptr;
  wl_registry* registry_ = nullptr;
  xdg_activation_v1* activation_ = nullptr;
};

WaylandActivation* wayland_activation(QPlatformNativeInterface* native) {
  static WaylandActivation* activation = [native]() -> WaylandActivation* {
    auto* display = static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
    return display ? new WaylandActivation(display) : nullptr;
  }();
  return activation && activation->available() ? activation : nullptr;
}

QString activate_on_wayland(QWindow* window, const Activation& activation) {
  QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
  auto* surface = native ? static_cast<wl_surface*>(native->nativeResourceForWindow("surface", window))
                         : nullptr;
  WaylandActivation* protocol = native ? wayland_activation(native) : nullptr;
  if (!surface || !protocol) {
    window->requestActivate();
    return QStringLiteral("plain");
  }
  if (!activation.token.empty()) {
    protocol->activate(activation.token, surface);
    return QStringLiteral("token");
  }
  if (window->isActive()) return QStringLiteral("plain");
  const std::string token =
      protocol->own_token(surface, QGuiApplication::desktopFileName().toUtf8().constData());
  if (token.empty()) return QStringLiteral("plain");
  protocol->activate(token, surface);
  return QStringLiteral("own-token");
}

#endif

// The toolkit's X11 side takes the launch's time as the time of the latest
// user action (the window manager compares it when the window asks to be
// activated) and the startup id for the window's startup notification.
QString activate_on_x11(QWidget* widget, const Activation& activation) {
  QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
  const std::uint32_t time = startup_id_time(activation.startup_id);
  if (native && !activation.startup_id.empty()) {
    using SetStartupId = void (*)(const char*);
    // The toolkit hands out its functions as generic pointers; these are
    // their real types (its X11 native interface).
    if (auto set_id = reinterpret_cast<SetStartupId>(reinterpret_cast<void (*)()>(
            native->nativeResourceFunctionForIntegration("setstartupid"))))
      set_id(activation.startup_id.c_str());
    if (time != 0) {
      using SetTime = void (*)(QScreen*, std::uint32_t);
      for (const char* name : {"setapptime", "setappusertime"})
        if (auto set_time = reinterpret_cast<SetTime>(
                reinterpret_cast<void (*)()>(native->nativeResourceFunctionForScreen(name))))
          set_time(widget->screen(), time);
    }
  }
  widget->raise();
  widget->activateWindow();
  return time != 0 ? QStringLiteral("startup-id") : QStringLiteral("plain");
}

}  // namespace

QString activate_window(QWidget* window, const Activation& activation) {
  const QString platform = QGuiApplication::platformName();
#ifdef TOVRELUNKA_HAVE_WAYLAND
  if (platform == QLatin1String("wayland") && window->windowHandle()) {
    window->raise();
    return activate_on_wayland(window->windowHandle(), activation);
  }
#endif
  if (platform == QLatin1String("xcb")) return activate_on_x11(window, activation);
  window->raise();
  window->activateWindow();
  return QStringLiteral("plain");
}

}  // namespace tovrelunka
