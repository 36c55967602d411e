#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QImage>
#include <QListView>
#include <QPixmap>

#include <memory>
#include <vector>

class TGifFrame;
class TGifImage;
class TThumbnailLoader;

// The frames of the editor's animation as a row of thumbnails, each with its number and delay. Thumbnails are
// made on a worker only for the frames the row shows, newest request first, so a long recording opens at once
// and scrolls without waiting for pictures.
class TFrameStripModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit TFrameStripModel(QObject* parent = nullptr);
    ~TFrameStripModel() override;

    // The animation changed (or is another one): the rows follow it. Thumbnails of pictures it still has are
    // kept; `gif` must live until the next call, and the animation it was before must still live during this
    // one (the editor's history keeps it).
    void SetAnimation(const TGifImage* gif, bool keepThumbnails = true);
    // Only the delays changed.
    void DelaysChanged(int first, int last);
    // Height of the thumbnails; their width follows the animation's.
    static constexpr int ThumbnailHeight = 48;
    QSize ThumbnailSize() const { return FThumbnailSize; }
    // Thumbnails made so far for the current rows.
    int ThumbnailCount() const { return int(FThumbnails.size()); }
    bool HasThumbnail(int row) const { return FThumbnails.contains(row); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    void ThumbnailMade(quint64 generation, int row, const QImage& image);
    static const void* KeyOf(const TGifFrame& frame);

    const TGifImage* FGif = nullptr;
    QSize FThumbnailSize{72, ThumbnailHeight};
    quint64 FGeneration = 0;
    // What names each row's picture (see KeyOf), taken when the rows were set.
    std::vector<const void*> FKeys;
    QHash<int, QPixmap> FThumbnails;
    mutable QHash<int, bool> FRequested;
    QPixmap FPlaceholder;
    std::unique_ptr<TThumbnailLoader> FLoader;
};

// The row of thumbnails. It selects nothing by itself: the editor owns the selection and shows it here.
class TFrameStrip : public QListView
{
    Q_OBJECT

public:
    explicit TFrameStrip(QWidget* parent = nullptr);

    TFrameStripModel* StripModel() const { return FModel; }
    // Shows the frames first..last selected and `current` as the current one, scrolled into view.
    void ShowSelection(int first, int last, int current);

Q_SIGNALS:
    // A frame was clicked; `extend` with Shift.
    void FrameClicked(int row, bool extend);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    // One row of thumbnails with their text, and the scroll bar: the strip is no taller.
    void FitHeight();

    TFrameStripModel* FModel;
};
