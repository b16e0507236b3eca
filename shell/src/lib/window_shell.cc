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
#include <vector>

#include "app_lifecycle.h"
#include "asset_store.h"
#include "deep_link_router.h"
#include "environment.h"
#include "deep_link_service.h"
#include "graphics.h"
#include "tray.h"
#include "second_instance.h"
#include "bridge.h"
#include "path_ops.h"
#include "test_events.h"
#include "shell/src/lib/window_shell.h"
#include "shell/src/lib/app_scheme.h"
#include "shell/src/lib/qt_shell_app.h"
#include "shell/src/lib/qt_tray.h"
#include "shell/src/lib/page_bridge.h"
#include "shell/src/lib/qt_bridge_host.h"
#include "shell/src/lib/main_window.h"
#include "shell/src/lib/page_policies.h"
#include "shell/src/lib/desktop_notifications.h"
#include "shell/src/lib/exit_signals.h"
#include "shell/src/lib/redeem_requests.h"
#include "process.h"
#include "shell/src/lib/qt_view_controls.h"
#include "shell/src/lib/test_event_watch.h"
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

// Drawing: without a graphics device, a GL stack would only rasterize on
// the CPU. The scene graph's own software renderer does that work without
// loading and starting a software GL driver, and the web engine follows the
// choice with its software compositor (no GL thread in the program).
// Nothing then draws with GL, so the X11 platform plugin need not load and
// probe its GL integration either. Pages, video and WebRTC work the same;
// only the drawing path changes. Answers whether the platform plugin's GL
// integration was set here (to be given back once the first window is up).
bool choose_drawing_path() {
  if (has_graphics_device()) return false;
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  if (qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) return false;
  qputenv("QT_XCB_GL_INTEGRATION", "none");
  return true;
}

// The application's arguments: the program's own, then the engine switches
// after the marker "--webEngineArgs", where the engine reads them.
// "--site-per-process" gives every site a renderer process of its own: the
// start page (the program's own origin, which may call the bridge) never
// shares one with the service, and the start page's process ends, with all
// it drew, once the window has moved on to the service.
// "SpareRendererForSitePerProcess" off: the engine keeps no spare renderer
// process started in advance for a next site. The one window stays on the
// service, whose renderer the program's load of the service starts
// (start_forward.h); a spare costs a process's start and memory for the
// whole session, and the engine did not even use the one it had started
// with for that load.
std::vector<char*> application_arguments(int argc, char** argv) {
  static char engine_args[] = "--webEngineArgs";
  static char site_per_process[] = "--site-per-process";
  static char no_spare_renderer[] = "--disable-features=SpareRendererForSitePerProcess";
  std::vector<char*> app_argv(argv, argv + argc);
  app_argv.push_back(engine_args);
  app_argv.push_back(site_per_process);
  app_argv.push_back(no_spare_renderer);
  app_argv.push_back(nullptr);
  return app_argv;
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
// says what.
void set_up_profile(QtShellApp& shell, QtTray& tray, PageBridge* page_bridge) {
  page_bridge->on_capture_changed = [&tray, captures = std::map<std::string, CaptureKinds>()](
                                        const std::string& window, const CaptureKinds& kinds) mutable {
    captures[window] = kinds;
    CaptureKinds all;
    for (const auto& [label, each] : captures) merge_capture_kinds(all, each);
    tray.set_tooltip(capture_tooltip(TRAY_TOOLTIP, all));
  };
  QWebEngineProfile* profile = shell.profile();
  profile->installUrlSchemeHandler(BRIDGE_SCHEME, page_bridge);
  install_download_policy(profile);
  enable_spelling(profile);
  auto* notifications = new DesktopNotifications(
      [&tray](const QString& title, const QString& body) { return tray.show_message(title, body); },
      [&shell] { bring_main_window_forward(shell); }, &tray);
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
  server.start([ui, &shell, &deep_links](HandOver handover, std::function<void()> done) {
    QMetaObject::invokeMethod(
        ui,
        [&shell, &deep_links, handover = std::move(handover), done = std::move(done)] {
          handle_handover(shell, deep_links, handover.args, handover.working_directory);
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
  std::vector<char*> app_argv = application_arguments(argc_in, argv);
  int argc = static_cast<int>(app_argv.size()) - 1;
  QApplication app(argc, app_argv.data());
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
  set_up_profile(shell, tray, page_bridge);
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
  if (gl_integration_set) qunsetenv("QT_XCB_GL_INTEGRATION");
  if (dictionaries_set) give_back_dictionaries_variable();

  if (auto setup = setup_app(shell, setup_steps(tray, deep_links, bridge)); !setup) {
    std::string message = setup_failure_message(setup.error()) + "\n";
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fflush(stderr);
    return 1;
  }
  if (handover_server) serve_later_copies(*handover_server, shell, deep_links);
  int status = QApplication::exec();
  // No sign-in opener (nor what it started) outlives the program.
  end_process_groups();
  // Stop serving before the windows and the application go.
  handover_server.reset();
  tray.remove_icon();
  return status;
}

}  // namespace tovrelunka
