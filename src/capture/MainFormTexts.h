#pragma once

#include <QString>

// The texts that the frame window's code shows: each the key of its translations in the catalog (owner
// "MainForm") and the built-in text at once, named once for the translator and every place that shows it.
namespace MainFormText {

inline const QString Pause = QStringLiteral("暂停");
inline const QString Resume = QStringLiteral("恢复");
inline const QString ProcessingFrame = QStringLiteral("处理帧 %d of %d");
// When a capture ends by itself.
inline const QString CannotRecord = QStringLiteral("无法录制屏幕: %s");
inline const QString RecordingStopped = QStringLiteral("录制已中断: %s");
inline const QString FramesKept = QStringLiteral("已录制的帧已保留.");
// When the recording's memory and the disk for its overflow are nearly used up.
inline const QString OutOfRoom =
    QStringLiteral("内存和磁盘空间即将用尽, 录制已自动暂停. 已录制的帧均已保留: 停止录制即可处理并保存.");
// Added when a capture cannot start in a Wayland session: the screen comes through the desktop's portal.
inline const QString PortalHint =
    QStringLiteral("在 Wayland 会话中, 录制经由桌面的屏幕共享门户 (xdg-desktop-portal 及适合"
                   "本桌面的后端) 和 PipeWire 进行: 请确认它们已安装, 并在桌面询问时允许共享屏幕.");
// When the desktop's shared screen has sent no picture for some seconds after the recording started.
inline const QString ScreenSentNothing =
    QStringLiteral("桌面共享的屏幕没有发来任何画面, 因此没有录制. 请再试一次; 如果仍然如此, 请在选项中忘记共享的屏幕, "
                   "并在桌面询问时选择另一个屏幕, 或检查桌面的屏幕共享 (xdg-desktop-portal 和 PipeWire).");
// When the desktop's shared screen has shown pictures for some seconds, none with the frame in it (another
// monitor was picked); the choice is forgotten.
inline const QString ScreenWithoutFrame =
    QStringLiteral("桌面共享的屏幕上没有显示录制框, 因此没有录制. 下次录制时桌面会再次询问共享哪个屏幕: "
                   "请选择录制框所在的显示器.");
// When the frame has not been in the shared screen's pictures for some seconds since it moved; the choice is
// forgotten.
inline const QString FrameLeftScreen =
    QStringLiteral("录制框已离开桌面共享的屏幕, 录制已停止. 已录制的帧已保留; 下次录制时桌面会再次询问共享哪个屏幕.");
// Said on the frame while the desktop asks which screen to share, before the recording begins.
inline const QString WaitingForScreen = QStringLiteral("等待桌面共享屏幕…");
// Asked when the window closes while a recording that has frames runs or is paused.
inline const QString DiscardRecording = QStringLiteral("放弃正在进行的录制吗?");
// Shown after the processing when frames spilled to the disk could not be read back.
inline const QString FramesRepeated = QStringLiteral("%d 帧无法从磁盘读回, 已用相邻的帧代替.");

// Once a run, when another program holds keys the options give the commands: %s lists them.
inline const QString KeysInUse =
    QStringLiteral("其他程序已占用以下按键: %s. 这些按键只在本窗口有焦点时有效; 可在选项中另选按键.");

} // namespace MainFormText
