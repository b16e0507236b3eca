// The window shell library's entry point: builds the Qt application from the
// configuration and runs its event loop.
#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QQuickWindow>
#include <QTimer>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app_lifecycle.h"
#include "asset_store.h"
#include "deep_link_router.h"
#include "environment.h"
#include "deep_link_service.h"
#include "engine_switches.h"
#include "graphics.h"
#include "tray.h"
#include "handover_callback.h"
#include "bridge.h"
#include "path_ops.h"
#include "test_events.h"
#include "shell/src/lib/window_shell.h"
#include "shell/src/lib/app_scheme.h"
#include "shell/src/lib/qt_shell_app.h"
#include "shell/src/lib/qt_tray.h"
#include "shell/src/lib/page_bridge.h"
#include "shell/src/lib/qt_bridge_host.h"
#include "shell/src/lib/web_window.h"
#include "shell/src/lib/download_policy.h"
#include "shell/src/lib/page_policies.h"
#include "shell/src/lib/desktop_inhibit.h"
#include "shell/src/lib/desktop_notifications.h"
#include "shell/src/lib/exit_signals.h"
#include "shell/src/lib/redeem_requests.h"
#include "process.h"
#include "shell/src/lib/qt_view_controls.h"
#include "shell/src/lib/test_event_watch.h"
#include "shell/src/lib/x_errors.h"
#include <QDir>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <cstdlib>

namespace tovrelunka {
namespace {

QIcon default_window_icon() {
  QFile file(QStringLiteral(":/icons/default_window_icon.rgba"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray pixels = file.readAll();
  if (pixels.size() != 16 * 16 * 4) return {};
  QImage image(reinterpret_cast<const uchar*>(pixels.constData()), 16, 16, 16 * 4,
               QImage::Format_RGBA8888);
  return QIcon(QPixmap::fromImage(image.copy()));
}

// The Wayland platform plugin's client buffer integration that names none:
// the plugin then has no GL path (its windows draw into shared memory, as
// they do anyway without GL) and reports that it could not load it.
constexpr char NO_WAYLAND_BUFFER_INTEGRATION[] = "none";
QtMessageHandler previous_message_handler = nullptr;

// Drops the Wayland platform plugin's two lines about the integration named
// "none" (chosen on purpose, see choose_drawing_path); every other message
// goes where it went before.
void drop_buffer_integration_notice(QtMsgType type, const QMessageLogContext& context,
                                    const QString& message) {
  if (context.category && qstrcmp(context.category, "qt.qpa.wayland") == 0 &&
      (message.startsWith(QLatin1String("Failed to load client buffer integration: \"none\"")) ||
       message.startsWith(QLatin1String("Available client buffer integrations:"))))
    return;
  if (previous_message_handler) previous_message_handler(type, context, message);
}

// Drawing: without a graphics device, a GL stack would only rasterize on
// the CPU. The scene graph's own software renderer does that work without
// loading and starting a software GL driver, and the web engine follows the
// choice with its software compositor (no GL thread in the program).
// Nothing then draws with GL, so the platform plugin need not load and
// probe its GL integration either: on X11 the GLX/EGL integration, on
// Wayland the client buffer integration (wayland-egl, which would start
// Mesa's software driver: about 65 MiB of the program's resident memory).
// Pages, video and WebRTC work the same; only the drawing path changes.
// Answers whether the platform plugins' GL integration was set here (to be
// given back once the first window is up).
bool choose_drawing_path() {
  if (has_graphics_device()) return false;
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  if (qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION") ||
      qEnvironmentVariableIsSet("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION"))
    return false;
  qputenv("QT_XCB_GL_INTEGRATION", "none");
  qputenv("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION", NO_WAYLAND_BUFFER_INTEGRATION);
  previous_message_handler = qInstallMessageHandler(drop_buffer_integration_notice);
  return true;
}

// The application's arguments: the program's own, then the engine switches
// (ENGINE_SWITCHES, engine_switches.h) after the marker "--webEngineArgs",
// where the engine reads them.
std::vector<char*> application_arguments(int argc, char** argv) {
  static char engine_args[] = "--webEngineArgs";
  static std::vector<std::string> switches = program_engine_switches();
  std::vector<char*> app_argv(argv, argv + argc);
  app_argv.push_back(engine_args);
  for (auto& s : switches) app_argv.push_back(s.data());
  app_argv.push_back(nullptr);
  return app_argv;
}

// With QTWEBENGINE_CHROMIUM_FLAGS set, the engine reads its switches from
// the variable alone and drops those after "--webEngineArgs": the variable
// then gets the user's switches merged with the program's, the program's
// winning (merge_engine_switches). Answers the user's value, to be given
// back once the engine has read it.
std::optional<QByteArray> merge_user_engine_switches() {
  if (!qEnvironmentVariableIsSet(ENGINE_SWITCHES_VARIABLE)) return std::nullopt;
  QByteArray user = qgetenv(ENGINE_SWITCHES_VARIABLE);
  const auto merged =
      merge_engine_switches(split_engine_switches(user.toStdString()), program_engine_switches());
  qputenv(ENGINE_SWITCHES_VARIABLE, QByteArray::fromStdString(join_engine_switches(merged)));
  return user;
}

void set_application_identity(const ShellConfig& config) {
  QApplication::setApplicationName(QStringLiteral("tovrelunka-rizi"));
  QApplication::setApplicationDisplayName(QString::fromStdString(config.product_name));
  QApplication::setApplicationVersion(QString::fromStdString(config.version));
  QApplication::setDesktopFileName(QStringLiteral("tovrelunka-rizi"));
  QApplication::setWindowIcon(default_window_icon());
  // Closing the window ends the program through the window-event rule; the
  // tray may hide the window without ending anything.
  QApplication::setQuitOnLastWindowClosed(false);
}

// The web profile: the page bridge's transport, and what a meeting needs
// from it (media, notifications, full screen, downloads, spelling), with the
// redeem address kept out of the disk cache (it carries a sign-in token).
// While a page captures (camera, microphone, screen), the tray's tooltip
// says what, and the desktop keeps the screen awake.
void set_up_profile(QtShellApp& shell, QtTray& tray, PageBridge* page_bridge,
                    DesktopInhibit* inhibit) {
  page_bridge->on_capture_changed = [&tray, inhibit, captures = std::map<std::string, CaptureKinds>()](
                                        const std::string& window, const CaptureKinds& kinds) mutable {
    captures[window] = kinds;
    CaptureKinds all;
    for (const auto& [label, each] : captures) merge_capture_kinds(all, each);
    tray.set_tooltip(capture_tooltip(TRAY_TOOLTIP, all));
    inhibit->capture_changed(window, kinds);
  };
  QWebEngineProfile* profile = shell.profile();
  profile->installUrlSchemeHandler(BRIDGE_SCHEME, page_bridge);
  install_download_policy(profile);
  enable_spelling(profile);
  auto* notifications = new DesktopNotifications(
      [&tray](const QString& title, const QString& body) { return tray.show_message(title, body); },
      [&shell](const Activation& activation) { bring_main_window_forward(shell, activation); }, &tray);
  notifications->install(profile);
  tray.on_message_clicked = [notifications] { notifications->tray_message_clicked(); };
  profile->setUrlRequestInterceptor(new RedeemRequests(&shell));
}

// Each window as it is made: its one web view joins the page bridge
// (labelled like its window) and gets the page policies and view controls;
// new-window requests go to the user's default handler the same way as the
// open operation, and a page process that dies is replaced.
void set_up_windows(QtShellApp& shell, PageBridge* page_bridge, QtBridgeHost& bridge_host) {
  shell.on_window_created = [page_bridge, &bridge_host](WebWindow* window,
                                                        const MainWindowSettings& settings) {
    page_bridge->attach(window->view()->page(), window->label(), window->label());
    new PagePolicies(window, start_address(settings.url), [&bridge_host](std::string_view address) {
      return bridge_host.open_with_system(address);
    });
    new ViewControls(window, settings.devtools, [&bridge_host](std::string_view address) {
      return bridge_host.open_with_system(address);
    });
  };
}

// The start-up steps that core's setup_app runs in its order: the tray, and
// the deep-link subscriptions (the window's router; pages may listen for
// opened links too).
SetupSteps setup_steps(QtTray& tray, DeepLinkService& deep_links, Bridge& bridge) {
  SetupSteps steps;
  steps.build_tray = [&tray](ShellApp& app) -> Status {
    QFile file(QStringLiteral(":/icons/tray.png"));
    if (!file.open(QIODevice::ReadOnly)) return fail("the tray image is missing");
    const QByteArray png = file.readAll();
    return build_tray(app, tray, std::span(reinterpret_cast<const std::uint8_t*>(png.constData()),
                                           static_cast<size_t>(png.size())));
  };
  steps.subscribe_deep_links = [&deep_links, &bridge](ShellApp& app) {
    subscribe_deep_links(app, deep_links);
    bridge.forward_opened_links();
  };
  return steps;
}

// Later copies hand over on the endpoint's thread; the work is done here, on
// the UI thread, one hand-over at a time, and the later copy is released
// once it is finished.
void serve_later_copies(HandoverServer& server, QtShellApp& shell, DeepLinkService& deep_links) {
  QObject* ui = &shell;
  server.start([ui, &shell, &deep_links](Handover handover, std::function<void()> done) {
    QMetaObject::invokeMethod(
        ui,
        [&shell, &deep_links, handover = std::move(handover), done = std::move(done)] {
          handle_handover(shell, deep_links, handover);
          done();
        },
        Qt::QueuedConnection);
  });
}

}  // namespace

// The composition root: each step above, in the order the engine and the
// start-up rules need.
int run_window_shell(const ShellConfig& config, int argc_in, char** argv,
                     std::unique_ptr<HandoverServer> handover_server) {
  // A test build writes the GUI tests' events where they ask (--test-events-fd).
  argc_in = take_test_events_argument(argc_in, argv);
  register_app_scheme();
  register_bridge_scheme();
  // The deep-link service records and announces a link on this copy's own
  // command line; the router subscribes in setup_app and still receives it.
  // The list is read before the application object takes its own options
  // out of it.
  DeepLinkService deep_links(config.deep_link_schemes);
  deep_links.inspect_command_line(std::vector<std::string>(argv, argv + argc_in));
  const bool gl_integration_set = choose_drawing_path();
  const auto user_engine_switches = merge_user_engine_switches();
  std::vector<char*> app_argv = application_arguments(argc_in, argv);
  int argc = static_cast<int>(app_argv.size()) - 1;
  QApplication app(argc, app_argv.data());
  // After the platform's own handler, which it replaces.
  install_x_error_handler();
  watch_for_test_events(app);
  set_application_identity(config);
  const bool dictionaries_set = point_engine_at_dictionaries();

  QtShellApp shell(config, compiled_asset_store());
  QtTray tray;
  QtBridgeHost bridge_host(shell);
  auto env = [](std::string_view name) { return environment_variable(std::string(name).c_str()); };
  Bridge bridge(compiled_access_table(), config, deep_links, bridge_host,
                base_directories_from(env, config.identifier, std::nullopt),
                QDir::currentPath().toStdString());
  auto* page_bridge = new PageBridge(bridge, &shell);
  auto* inhibit = new DesktopInhibit(QString::fromStdString(config.product_name), &shell);
  set_up_profile(shell, tray, page_bridge, inhibit);
  set_up_windows(shell, page_bridge, bridge_host);
  shell.create_windows();
  // A desktop's logout or shutdown (SIGTERM), Ctrl+C (SIGINT) or a closed
  // terminal (SIGHUP) ends the program as closing its window does. The
  // engine has started by now (it resets these signals as it starts).
  new ExitSignals([&shell] { exit_app(shell); }, &shell);
  // The platform plugin has settled its GL integration with the first
  // window, and the engine has read its dictionaries folder as it started;
  // programs started from now on (the user's browser, say) get the
  // environment this program was given.
  if (gl_integration_set) {
    qunsetenv("QT_XCB_GL_INTEGRATION");
    qunsetenv("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION");
  }
  // The engine read its switches as it started: the user's own value again.
  if (user_engine_switches) qputenv(ENGINE_SWITCHES_VARIABLE, *user_engine_switches);
  if (dictionaries_set) give_back_dictionaries_variable();

  if (auto setup = setup_app(shell, setup_steps(tray, deep_links, bridge)); !setup) {
    std::string message = setup_failure_message(setup.error()) + "\n";
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fflush(stderr);
    return 1;
  }
  if (handover_server) serve_later_copies(*handover_server, shell, deep_links);
  int status = QApplication::exec();
  // A call still running ends with the program: the screen may sleep again.
  inhibit->program_ending();
  // No sign-in opener (nor what it started) outlives the program.
  end_process_groups();
  // Stop serving before the windows and the application go.
  handover_server.reset();
  tray.remove_icon();
  return status;
}

}  // namespace tovrelunka
