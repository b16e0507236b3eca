// The smallest Qt WebEngine program with the program's engine settings: one
// 1280x800 window whose view loads the address given as its argument, in a
// persistent profile, with the program's drawing choice (software renderers
// without a graphics device) and its engine switches, granting camera and
// microphone as the program grants them to the service. bench/run measures
// it as the floor under the program's start-up and call figures.
//
//     engine_floor URL
#include <QApplication>
#include <QDir>
#include <QQuickWindow>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <vector>

#include "engine_switches.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const QString url = QString::fromLocal8Bit(argv[1]);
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
  view.setUrl(QUrl(url));
  view.show();
  const int status = QApplication::exec();
  return status;
}
