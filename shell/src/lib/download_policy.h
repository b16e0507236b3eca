// Downloads: from the service's page into the user's Downloads folder under
// a name no file has there yet (core/page/download_name.h); anything else is
// cancelled.
#pragma once

class QWebEngineProfile;

namespace tovrelunka {

void install_download_policy(QWebEngineProfile* profile);

}  // namespace tovrelunka
