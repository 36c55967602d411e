#pragma once

// Reading back what the engine wrote, independently of it: giflib for the blocks, plus a player that
// composites frames with their disposal, and Qt's reader for a second opinion.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <QVector>

class TGifImage;

struct TDecodedFrame
{
    QRect Rect;
    QVector<QRgb> Table;
    QByteArray Pixels;
    bool HasControl = false;
    int Delay = 0;
    int Disposal = 0;
    int Transparent = -1;
    // Kinds of the extensions before the picture, in file order: "control", "loop", "comment", "app".
    QStringList Extensions;
    int Loops = -1;
    QList<QByteArray> Comments;

    QRgb ColorAt(int x, int y) const { return Table[uchar(Pixels[y * Rect.width() + x])] | 0xff000000u; }
};

struct TDecodedGif
{
    QByteArray Version;
    QSize Screen;
    bool HasGlobalTable = false;
    QVector<TDecodedFrame> Frames;
};

// Throws std::runtime_error when giflib cannot read the data.
TDecodedGif DecodeGif(const QByteArray& data);

struct TShownPicture
{
    QImage Image;
    int Delay; // hundredths of a second
};

// What a player shows, frame by frame, composited on a transparent screen; consecutive equal pictures are
// joined with their delays added, so two animations that look the same give equal lists.
QList<TShownPicture> Playback(const TDecodedGif& gif);
// The same, as Qt's GIF reader composites it.
QList<TShownPicture> QtPlayback(const QByteArray& data);

double Psnr(const QImage& a, const QImage& b);

// The file the engine writes for an animation; a failure ends the test program with the engine's reason.
QByteArray EncodeToBytes(const TGifImage& gif);
