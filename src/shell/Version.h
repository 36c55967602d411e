#pragma once

#include <QDate>
#include <QString>

// The program's release and its identity on the web: one place for everything that names the product.
namespace ProgramVersion {

inline const QString ProductName = QStringLiteral("Fennick");
inline const QString Version = QStringLiteral("2018.2");
inline const QDate ReleaseDate{2017, 12, 11};

// The product's web domain as a bare host name: stamped into frames, named in the single-instance
// identifier and, with a scheme, the web address of the about box and the saved files' comment.
inline const QString WebDomain = QStringLiteral("fennick.orvath.com");
inline const QString WebAddress = QStringLiteral("https://") + WebDomain + QStringLiteral("/");

} // namespace ProgramVersion
