/*
 * Registers itself as the desktop handler for each scheme on construction and removes those
 * handlers on destruction.
 */
#include "UrlCatcher.h"

#include <QDesktopServices>
#include <QRegularExpression>
#include <QTest>

TUrlCatcher::TUrlCatcher(const QStringList& schemes, TMode mode) : FSchemes(schemes)
{
    for (const QString& scheme : FSchemes)
        QDesktopServices::setUrlHandler(scheme, this, mode == Refuse ? "NoSuchSlot" : "Open");
}

TUrlCatcher::~TUrlCatcher()
{
    for (const QString& scheme : FSchemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

void TUrlCatcher::ExpectRefusal()
{
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("NoSuchSlot")));
}

void TUrlCatcher::Open(const QUrl& url)
{
    Opened.append(url);
}
