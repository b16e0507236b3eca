// A QUrl as the text core reads addresses in: fully encoded, so what core
// parses and compares is exactly what the engine will request.
#pragma once

#include <QUrl>
#include <string>

namespace tovrelunka {

inline std::string to_std(const QUrl& url) { return url.toString(QUrl::FullyEncoded).toStdString(); }

}  // namespace tovrelunka
