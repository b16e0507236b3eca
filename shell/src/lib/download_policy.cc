/*
 * Handles the profile's download requests. Each one is cancelled if it is a save-page download or
 * if accept_download refuses the address of the page it came from. Otherwise it gets a file name
 * unique in the Downloads folder and is accepted. Names chosen for running downloads are kept in a
 * set shared by every request of the profile, so two downloads started close together cannot pick
 * the same file before either exists. A name leaves the set when its download finishes or is
 * destroyed.
 */
#include "shell/src/lib/download_policy.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <memory>
#include <set>

#include "download_name.h"
#include "page_policy.h"
#include "test_events.h"
#include "shell/src/lib/url_text.h"

namespace tovrelunka {

void install_download_policy(QWebEngineProfile* profile) {
  // Names handed out for downloads still running: their files may not
  // exist yet.
  auto reserved = std::make_shared<std::set<QString>>();
  QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile,
                   [reserved, profile](QWebEngineDownloadRequest* download) {
                     QWebEnginePage* page = download->page();
                     // A download with no page gives accept_download an empty address.
                     const std::string page_address = page ? to_std(page->url()) : std::string();
                     if (download->isSavePageDownload() || !accept_download(page_address)) {
                       if (test_events_enabled()) test_event("download", {{"decision", "refused"}});
                       download->cancel();
                       return;
                     }
                     QString folder =
                         QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
                     // When Qt reports no Downloads location, a Downloads folder under the home
                     // directory is used.
                     if (folder.isEmpty())
                       folder = QDir::home().filePath(QStringLiteral("Downloads"));
                     // If the folder cannot be created, the download is cancelled rather than
                     // saved elsewhere.
                     if (!QDir().mkpath(folder)) {
                       download->cancel();
                       return;
                     }
                     const QDir dir(folder);
                     // A name counts as taken when its path already holds a file or a link, or
                     // belongs to a running download.
                     auto taken = [&dir, &reserved](const std::string& name) {
                       const QString path = dir.filePath(QString::fromStdString(name));
                       // A dangling link counts as taken: writing through it would land elsewhere.
                       const QFileInfo info(path);
                       return info.exists() || info.isSymLink() || reserved->contains(path);
                     };
                     // The suggested name passes through download_file_name, and unique_file_name
                     // is given taken to test its candidates against the folder and the
                     // reservations.
                     const std::string name = unique_file_name(
                         download_file_name(download->suggestedFileName().toStdString()), taken);
                     const QString path = dir.filePath(QString::fromStdString(name));
                     reserved->insert(path);
                     // Erasing on both signals covers downloads that finish and ones destroyed
                     // unfinished; erasing a path twice leaves the set unchanged.
                     QObject::connect(download, &QWebEngineDownloadRequest::isFinishedChanged,
                                      profile, [reserved, path] { reserved->erase(path); });
                     QObject::connect(download, &QObject::destroyed, profile,
                                      [reserved, path] { reserved->erase(path); });
                     download->setDownloadDirectory(folder);
                     download->setDownloadFileName(QString::fromStdString(name));
                     download->accept();
                     if (test_events_enabled()) {
                       test_event("download", {{"decision", "accepted"}, {"name", name}});
                     }
                   });
}

}  // namespace tovrelunka
