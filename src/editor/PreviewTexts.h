#pragma once

#include <QString>

// The texts that the editor's code shows: each the key of its translations in the catalog (owner
// "PreviewForm") and the built-in text at once, named once for the translator and every place that shows it.
namespace PreviewText {

inline const QString Information = QStringLiteral("帧: %d - 大小: %s");
inline const QString TwoFrames = QStringLiteral("GIF 图像现在只有两帧. 您确认要删除?");
inline const QString CloseUnsaved = QStringLiteral("你想关闭此窗口而不保存 GIF 图像?");
inline const QString Filter = QStringLiteral("GIF 图像|*.gif");

} // namespace PreviewText
