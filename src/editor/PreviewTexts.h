#pragma once

#include <QString>
#include <QStringList>

// The texts that the editor's code shows: each the key of its translations in the catalog (owner
// "PreviewForm") and the built-in text at once, named once for the translator and every place that shows it.
namespace PreviewText {

inline const QString Information = QStringLiteral("帧: %d - 大小: %s");
inline const QString TwoFrames = QStringLiteral("GIF 图像现在只有两帧. 您确认要删除?");
inline const QString CloseUnsaved = QStringLiteral("你想关闭此窗口而不保存 GIF 图像?");
inline const QString Filter = QStringLiteral("GIF 图像|*.gif");
// The information line's second line: the total duration, and while the optimised size is being worked out,
// that it is (the size shown is the plain one until then).
inline const QString Duration = QStringLiteral("时长: %s 秒");
inline const QString Optimizing = QStringLiteral("正在优化...");
// The progress box of the edits that take a while (merge, resize).
inline const QString Working = QStringLiteral("正在处理帧...");
inline const QString Cancel = QStringLiteral("取消");
// The size's units in the information line, as they always were shown: bytes, KB, MB, GB.
inline const QString Bytes = QStringLiteral("bytes");
inline const QString Kilobytes = QStringLiteral("KB");
inline const QString Megabytes = QStringLiteral("MB");
inline const QString Gigabytes = QStringLiteral("GB");

inline QStringList SizeUnits()
{
    return {Bytes, Kilobytes, Megabytes, Gigabytes};
}

// Every code text, for the translator.
inline QStringList All()
{
    return QStringList{Information, TwoFrames, CloseUnsaved, Filter, Duration, Optimizing, Working, Cancel} +
           SizeUnits();
}

} // namespace PreviewText
