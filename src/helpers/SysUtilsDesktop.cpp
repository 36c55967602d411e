// The icon, font and key operations of TSysUtils.
#include "helpers/SysUtils.h"

#include "helpers/DesktopEntry.h"
#include "platform/KeyInjector.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPainter>
#include <QStandardPaths>

namespace {

constexpr int IconSize = 32; // Windows' large icon: the size a theme icon is taken at

// A desktop entry's Icon value: an absolute file (its own size when it is a picture) or a theme name.
QImage IconImage(const QString& icon)
{
    if (icon.isEmpty())
        return QImage();
    if (QDir::isAbsolutePath(icon)) {
        QImageReader reader(icon);
        QImage image = reader.read();
        if (!image.isNull())
            return image;
        return QIcon(icon).pixmap(IconSize).toImage();
    }
    return QIcon::fromTheme(icon).pixmap(IconSize).toImage();
}

// The Icon of the first installed desktop entry whose program is the executable file.
QString IconOfExecutable(const QFileInfo& executable)
{
    const QString canonical = executable.canonicalFilePath();
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        const QDir dir(folder);
        for (const QString& name : dir.entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name)) {
            const QString entry = dir.filePath(name);
            QString program = TSysUtils::GetLnkFilePath(entry);
            if (program.isEmpty())
                continue;
            if (!program.contains(u'/'))
                program = QStandardPaths::findExecutable(program);
            if (!program.isEmpty() && QFileInfo(program).canonicalFilePath() == canonical)
                return TDesktopEntry::Value(entry, u"Icon");
        }
    }
    return QString();
}

} // namespace

bool TSysUtils::ExtractExeIcon(const QString& FilePath, QImage& Bitmap)
{
    const QFileInfo info(FilePath);
    if (FilePath.isEmpty() || !info.exists())
        return false;
    QImage icon;
    if (info.suffix().compare(u"ico", Qt::CaseInsensitive) == 0)
        icon = QImageReader(FilePath).read(); // the file's first icon
    else if (info.suffix() == u"desktop")
        icon = IconImage(TDesktopEntry::Value(FilePath, u"Icon"));
    else if (info.isFile() && info.isExecutable())
        icon = IconImage(IconOfExecutable(info));
    if (icon.isNull()) {
        const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
        QIcon themed = QIcon::fromTheme(type.iconName());
        if (themed.isNull())
            themed = QIcon::fromTheme(type.genericIconName());
        if (!themed.isNull())
            icon = themed.pixmap(IconSize).toImage();
    }
    if (icon.isNull())
        return false;
    // The caller's bitmap keeps its format where one can be drawn on; the icon's transparent parts show
    // what was cleared beneath them.
    QImage::Format format = Bitmap.format();
    if (format == QImage::Format_Invalid || format == QImage::Format_Mono || format == QImage::Format_MonoLSB ||
        format == QImage::Format_Indexed8)
        format = QImage::Format_ARGB32_Premultiplied;
    QImage target(icon.size(), format);
    target.fill(Qt::transparent);
    QPainter painter(&target);
    painter.drawImage(0, 0, icon);
    painter.end();
    Bitmap = target;
    return true;
}

int TSysUtils::TrueFontWidth(const QFont& AFont, const QString& Str)
{
    return QFontMetrics(AFont).horizontalAdvance(Str);
}

void TSysUtils::PressKey(int VirtualKey)
{
    TKeyInjector::PressVirtualKey(VirtualKey);
}
