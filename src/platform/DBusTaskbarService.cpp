#include "platform/DBusTaskbarService.h"

#include <QDBusMessage>
#include <QVariantMap>

#include <algorithm>

TDBusTaskbarService::TDBusTaskbarService(QDBusConnection connection, QString desktopId)
    : FConnection(std::move(connection)), FAppUri(QStringLiteral("application://%1.desktop").arg(desktopId))
{
}

void TDBusTaskbarService::SetProgressValue(quintptr, quint64 completed, quint64 total)
{
    // The counts arrive sign-extended from 32-bit values: read them back as signed, so that a negative
    // count shows an empty bar rather than a full one.
    const auto done = static_cast<qint64>(completed);
    const auto all = static_cast<qint64>(total);
    FProgress = all > 0 ? std::clamp(double(done) / double(all), 0.0, 1.0) : 0.0;
    if (FState == tbsNoProgress)
        FState = tbsNormal;
    Send();
}

void TDBusTaskbarService::SetProgressState(quintptr, TProgressState state)
{
    switch (state) {
    case tbsNoProgress:
    case tbsIndeterminate:
    case tbsNormal:
    case tbsError:
    case tbsPaused:
        FState = state;
        break;
    default:
        FState = tbsNormal; // an unknown flag: show the bar rather than lose it
        break;
    }
    Send();
}

void TDBusTaskbarService::Send()
{
    QVariantMap properties;
    properties.insert(QStringLiteral("progress-visible"), FState != tbsNoProgress);
    properties.insert(QStringLiteral("progress"), FState == tbsIndeterminate ? 0.0 : FProgress);
    properties.insert(QStringLiteral("urgent"), FState == tbsError);
    QDBusMessage signal =
        QDBusMessage::createSignal(QString::fromLatin1(Path), QString::fromLatin1(Interface), QStringLiteral("Update"));
    signal << FAppUri << properties;
    FConnection.send(signal);
}
