// The smallest Qt WebEngine program with the program's engine settings: one
// 1280x800 window whose view loads the address given as its argument, in a
// persistent profile, with the program's drawing choice (software renderers
// without a graphics device) and its engine switches, granting camera and
// microphone as the program grants them to the service. bench/run measures
// it as the floor under the program's start-up and call figures.
//
//     engine_floor URL
//     engine_floor --same-road [--page FILE] URL
//
// With --same-road it takes the program's road to the service instead: the
// view first loads a local page of a secure scheme of its own (in a renderer
// of its own, as every site gets with the program's switches), which
// forwards to URL at once, as the program's start page does; the page holds
// nothing else. With --page FILE that local page is FILE instead (the
// program's own start page as built, which forwards by itself): the road
// with the program's page on it, without the program.
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QQuickWindow>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <vector>

#include "engine_switches.h"

namespace {

constexpr char SCHEME[] = "floor-app";

// Answers every request of the scheme with the forwarding page.
class ForwardPage : public QWebEngineUrlSchemeHandler {
 public:
  ForwardPage(const QString& target, const QByteArray& page, QObject* parent)
      : QWebEngineUrlSchemeHandler(parent), html_(page) {
    if (!html_.isEmpty()) return;
    html_ = QStringLiteral(
                "<!doctype html><html><head><meta charset=\"utf-8\"><title>Engine floor</title></head>"
                "<body><script>location.replace(\"%1\");</script></body></html>")
                .arg(target)
                .toUtf8();
  }
  void requestStarted(QWebEngineUrlRequestJob* job) override {
    auto* buffer = new QBuffer(job);
    buffer->setData(html_);
    buffer->open(QIODevice::ReadOnly);
    job->reply("text/html", buffer);
  }

 private:
  QByteArray html_;
};

}  // namespace

int main(int argc, char** argv) {
  const bool same_road = (argc == 3 || argc == 5) && QByteArray(argv[1]) == "--same-road";
  if (argc != 2 && !same_road) return 2;
  const QString url = QString::fromLocal8Bit(argv[argc - 1]);
  QByteArray start_page;
  if (argc == 5) {
    QFile file(QString::fromLocal8Bit(argv[3]));
    if (QByteArray(argv[2]) != "--page" || !file.open(QIODevice::ReadOnly)) return 2;
    start_page = file.readAll();
  }
  if (same_road) {
    // Registered as the program registers its own origin's scheme.
    QWebEngineUrlScheme scheme(SCHEME);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
  }
  const bool graphics_device =
      QDir(QStringLiteral("/dev")).exists(QStringLiteral("nvidiactl")) ||
      !QDir(QStringLiteral("/dev/dri")).entryList({QStringLiteral("renderD*")}, QDir::System).isEmpty();
  if (!graphics_device) {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) qputenv("QT_XCB_GL_INTEGRATION", "none");
  }
  // The program's engine switches (core/app/engine_switches.h), no more
  // and no less.
  static char engine_args[] = "--webEngineArgs";
  std::vector<char*> args{argv[0], engine_args};
  for (const char* s : tovrelunka::ENGINE_SWITCHES) args.push_back(const_cast<char*>(s));
  args.push_back(nullptr);
  int count = static_cast<int>(args.size()) - 1;
  QApplication app(count, args.data());
  auto* profile = new QWebEngineProfile(QStringLiteral("default"), &app);
  profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
  QWebEngineView view;
  auto* page = new QWebEnginePage(profile, &view);
  view.setPage(page);
  // Camera and microphone granted without a question, as the program grants
  // them to the service (the call measurement needs them).
  QObject::connect(page, &QWebEnginePage::featurePermissionRequested, page,
                   [page](const QUrl& origin, QWebEnginePage::Feature feature) {
    const bool media = feature == QWebEnginePage::MediaAudioCapture ||
                       feature == QWebEnginePage::MediaVideoCapture ||
                       feature == QWebEnginePage::MediaAudioVideoCapture;
    page->setFeaturePermission(origin, feature,
                               media ? QWebEnginePage::PermissionGrantedByUser
                                     : QWebEnginePage::PermissionDeniedByUser);
  });
  view.setWindowTitle(QStringLiteral("Engine floor"));
  view.resize(1280, 800);
  if (same_road) {
    profile->installUrlSchemeHandler(SCHEME, new ForwardPage(url, start_page, profile));
    view.setUrl(QUrl(QStringLiteral("floor-app://localhost/")));
  } else {
    view.setUrl(QUrl(url));
  }
  view.show();
  const int status = QApplication::exec();
  return status;
}
