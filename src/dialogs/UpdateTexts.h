/*
 * Holds the update dialog's built-in message texts and, in All, the list of them for the
 * translator. The dialog hands each constant itself to its translator's GetText and fills the
 * places in what comes back. The constant's wording is therefore what the translator receives, and
 * changing it changes what the translator is given.
 */
#pragma once

#include <QString>
#include <QStringList>

// The update dialog's code texts, built in; each passes through the dialog's translator before it is shown,
// its places (%s, %d) filled afterwards.
namespace UpdateText {

// Asked with Yes as the default. A no shows UpdateLater, and a yes starts the download.
inline const QString NewerAvailable = QStringLiteral("有可用的 Fennick 新版本, 你想现在就下载?");
inline const QString UpdateLater = QStringLiteral("好的! 您可以稍后执行 Fennick 更新安装程序.");
// Asked only after a download that was not cancelled has left the installer on the desktop. A yes
// opens the installer and, if it opened, ends the program; otherwise SetupNotFound is shown.
inline const QString RunDownloaded = QStringLiteral("你想执行下载的安装程序?");
inline const QString SetupNotFound = QStringLiteral("抱歉, 无法找到可下载的可执行文件. 请尝试再次更新.");
inline const QString RunLater = QStringLiteral("好的! 您可以稍后执行下载 Fennick 安装程序.");
// Shown when the published date is no later than this program's, or when the version text names no
// date; the dialog then closes with Accepted.
inline const QString NewestInUse = QStringLiteral("恭喜! 您正在使用最新版本的 Fennick!");
// Wraps every failure message in its single %s. A translation without %s gets " %s" appended, so
// the message still shows.
inline const QString Error = QStringLiteral("抱歉, 发生错误: \"%s\"");
// Replaces every status line while a download runs.
inline const QString Downloading = QStringLiteral("正在下载...");
// The status line while a request goes on.
inline const QString Resolving = QStringLiteral("正在解析主机名 %s.");
inline const QString Connecting = QStringLiteral("正在连接到 %s.");
inline const QString Connected = QStringLiteral("已连接.");
inline const QString Disconnecting = QStringLiteral("正在断开连接.");
inline const QString Disconnected = QStringLiteral("已断开连接.");

// Why a download was refused or stopped; shown inside Error.
inline const QString AnnouncementUnavailable = QStringLiteral("无法获取发布公告: %s");
inline const QString AnnouncementSignatureUnavailable = QStringLiteral("无法获取发布公告的签名: %s");
inline const QString AnnouncementNotSigned = QStringLiteral("发布公告没有发布密钥的有效签名, 未下载安装程序.");
inline const QString AnnouncementUnreadable = QStringLiteral("无法读取发布公告: %s");
// The announcement's date comes first, then the version text's.
inline const QString AnnouncementOtherDate =
    QStringLiteral("发布公告的日期为 %s, 而版本文本的日期为 %s, 未下载安装程序.");
inline const QString AnnouncementNotNewer = QStringLiteral("发布公告的版本 (%s) 不比本程序 (%s) 新, 未下载安装程序.");
inline const QString AnnouncementOtherInstaller =
    QStringLiteral("发布公告针对的是另一个安装程序 (%s), 未下载安装程序.");
// The size found comes first, then the announced size.
inline const QString SetupSizeDiffers = QStringLiteral("安装程序有 %d 字节, 而发布公告为 %d 字节, 下载已被丢弃.");
inline const QString SetupHashDiffers = QStringLiteral("安装程序的 SHA-256 与发布公告不符, 下载已被丢弃.");
inline const QString AnswerTooLarge = QStringLiteral("%s 的应答超过了允许的 %d 字节, 传输已中止.");
// The seconds go into a %s place, not a %d.
inline const QString TransferTooLong = QStringLiteral("%s 的传输未能在 %s 秒内完成, 传输已中止.");
inline const QString FileNotWritten = QStringLiteral("无法写入文件 %s: %s");
inline const QString FileNotCreated = QStringLiteral("无法创建文件 %s: %s");
inline const QString FileNotReadBack = QStringLiteral("无法读回文件 %s: %s");
inline const QString NotHttps = QStringLiteral("更新只经由 HTTPS 进行; %s 已被拒绝.");
inline const QString RedirectNotHttps = QStringLiteral("服务器重定向到 %s, 它不是 HTTPS; 重定向已被拒绝.");
inline const QString TransferEndedShort = QStringLiteral("%s 的传输在 %d / %d 字节后结束.");
inline const QString SetupSignatureUnavailable = QStringLiteral("无法获取安装程序的签名: %s");
// The signature's byte count comes first, then the count expected.
inline const QString SetupSignatureMalformed = QStringLiteral("安装程序的签名格式有误 (%d 字节, 而不是 %d).");
inline const QString SetupSignatureDiffers = QStringLiteral("安装程序的签名与发布密钥不符, 下载已被丢弃.");
inline const QString CertificateUnreadable = QStringLiteral("无法从 %s 读取任何证书 (FENNICK_UPDATE_CA).");

// Every code text, for the translator.
inline QStringList All()
{
    // Lists each of the 34 texts once. The five status texts come last, after the failure texts,
    // so the list does not follow the declaration order.
    return {NewerAvailable,
            UpdateLater,
            RunDownloaded,
            SetupNotFound,
            RunLater,
            NewestInUse,
            Error,
            Downloading,
            AnnouncementUnavailable,
            AnnouncementSignatureUnavailable,
            AnnouncementNotSigned,
            AnnouncementUnreadable,
            AnnouncementOtherDate,
            AnnouncementNotNewer,
            AnnouncementOtherInstaller,
            SetupSizeDiffers,
            SetupHashDiffers,
            AnswerTooLarge,
            TransferTooLong,
            FileNotWritten,
            FileNotCreated,
            FileNotReadBack,
            NotHttps,
            RedirectNotHttps,
            TransferEndedShort,
            SetupSignatureUnavailable,
            SetupSignatureMalformed,
            SetupSignatureDiffers,
            CertificateUnreadable,
            Resolving,
            Connecting,
            Connected,
            Disconnecting,
            Disconnected};
}

} // namespace UpdateText
