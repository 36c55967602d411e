/*
 * Shows the animation's frames as a list model and a one-row view of thumbnails. A row's first ask
 * for its picture returns a placeholder and queues a request to a single worker thread, which
 * scales the frame's still picture and posts the result to the application object's thread. There
 * ThumbnailMade drops results of an older generation, centres the image on a transparent pixmap
 * and reports the row changed. SetAnimation resets the rows, raises the generation and carries
 * thumbnails over by the picture a frame shares. The view forwards left clicks as FrameClicked
 * instead of selecting; the editor sets the selection through ShowSelection.
 */
#include "editor/FrameStrip.h"

#include "gif/GifImage.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// One worker that turns frames into thumbnails. Requests are served newest first and only the newest few are
// kept, so scrolling quickly past a thousand frames makes the thumbnails of where the row stopped, not of every
// frame it passed. The worker gets copies of the frames, which share their pictures and are its own.
class TThumbnailLoader
{
public:
    using TDone = std::function<void(quint64 generation, int row, const QImage& image)>;

    // FDone is declared before FThread, so it exists before Run starts on the new thread.
    explicit TThumbnailLoader(TDone done) : FDone(std::move(done)), FThread([this] { Run(); }) {}
    // Stop is set under the lock so Run cannot miss it between its check and its wait. A job
    // already running finishes, and may still call FDone, before join returns.
    ~TThumbnailLoader()
    {
        {
            std::lock_guard lock(FMutex);
            FStop = true;
        }
        FWake.notify_all();
        FThread.join();
    }

    void Request(quint64 generation, int row, const TGifFrame& frame, QSize size)
    {
        {
            std::lock_guard lock(FMutex);
            // The job owns its copy of the frame, so a later SetAnimation or edit does not change
            // what the worker reads.
            FQueue.push_back({generation, row, std::make_unique<TGifFrame>(frame), size});
            // Oldest requests are dropped: if rows 0..99 are asked for in order, only 52..99 stay
            // queued.
            while (FQueue.size() > 48)
                FQueue.pop_front();
        }
        // One worker, so waking one is enough.
        FWake.notify_one();
    }

private:
    struct TJob
    {
        quint64 Generation;
        int Row;
        std::unique_ptr<TGifFrame> Frame;
        QSize Size;
    };

    void Run()
    {
        for (;;) {
            TJob job;
            {
                std::unique_lock lock(FMutex);
                // The predicate covers spurious wakeups: the worker sleeps only while nothing is
                // queued and stop is not set.
                FWake.wait(lock, [this] { return FStop || !FQueue.empty(); });
                // Stop wins over queued jobs, which are then never served.
                if (FStop)
                    return;
                // The back is the newest request, so the rows last asked for are made first.
                job = std::move(FQueue.back());
                FQueue.pop_back();
            }
            QImage image;
            try {
                // KeepAspectRatio fits the picture inside Size, so one side may come out shorter;
                // ThumbnailMade centres it.
                image = job.Frame->StillPicture().scaled(job.Size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            } catch (const std::exception&) {
                // A picture that cannot be read back keeps its placeholder; the preview says why.
                continue;
            }
            // Called on the worker thread, outside the lock, so a slow callback never blocks
            // Request.
            FDone(job.Generation, job.Row, image);
        }
    }

    TDone FDone;
    std::mutex FMutex;
    std::condition_variable FWake;
    std::deque<TJob> FQueue;
    bool FStop = false;
    // Declared last, so every member Run touches is built before the thread starts.
    std::thread FThread;
};

TFrameStripModel::TFrameStripModel(QObject* parent) : QAbstractListModel(parent)
{
    // The worker's callback can outlive the model's queued call; the QPointer turns to null once
    // the model is deleted.
    QPointer<TFrameStripModel> self(this);
    FLoader = std::make_unique<TThumbnailLoader>([self](quint64 generation, int row, const QImage& image) {
        // Back on the model's thread; a model gone by then takes nothing.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, row, image] {
                if (self)
                    self->ThumbnailMade(generation, row, image);
            },
            Qt::QueuedConnection);
    });
}

TFrameStripModel::~TFrameStripModel() = default;

const void* TFrameStripModel::KeyOf(const TGifFrame& frame)
{
    // The picture a frame shares with its copies names it across edits: the kept encoding of a compact frame,
    // the pixels of a plain one.
    if (frame.StoredPicture())
        return frame.StoredPicture();
    // An empty frame gets a null key, which SetAnimation never matches, so it never inherits a
    // thumbnail.
    return frame.IsEmpty() ? nullptr : frame.Pixels().constData();
}

void TFrameStripModel::SetAnimation(const TGifImage* gif, bool keepThumbnails)
{
    // Built before FKeys and FThumbnails are cleared, since it maps each old row's picture key to
    // its pixmap.
    QHash<const void*, QPixmap> byPicture;
    if (keepThumbnails)
        for (auto it = FThumbnails.cbegin(); it != FThumbnails.cend(); ++it)
            if (size_t(it.key()) < FKeys.size() && FKeys[size_t(it.key())])
                byPicture.insert(FKeys[size_t(it.key())], it.value());
    beginResetModel();
    // A new generation makes ThumbnailMade ignore every result requested before this reset.
    ++FGeneration;
    const QSize before = FThumbnailSize;
    FGif = gif;
    FKeys.clear();
    FThumbnails.clear();
    // Cleared so every row is requested again for the new rows.
    FRequested.clear();
    const QSize screen = gif ? gif->ScreenSize() : QSize();
    // Width follows the aspect ratio within 16..96: a 320 x 240 animation gives 48 * 320 / 240 =
    // 64, so 64 x 48; a 1000 x 100 one gives 480, clamped to 96.
    if (!screen.isEmpty())
        FThumbnailSize = QSize(std::clamp(ThumbnailHeight * screen.width() / screen.height(), 16, 2 * ThumbnailHeight),
                               ThumbnailHeight);
    FPlaceholder = QPixmap(FThumbnailSize);
    FPlaceholder.fill(Qt::transparent);
    {
        QPainter painter(&FPlaceholder);
        painter.setPen(QColor(128, 128, 128, 160));
        painter.drawRect(FPlaceholder.rect().adjusted(0, 0, -1, -1));
    }
    if (gif) {
        FKeys.reserve(size_t(gif->Count()));
        for (int row = 0; row < gif->Count(); ++row)
            FKeys.push_back(KeyOf(gif->Frame(row)));
        // Kept pixmaps are reused only at the old size; several rows sharing one picture all take
        // the same pixmap.
        if (before == FThumbnailSize && !byPicture.isEmpty())
            for (int row = 0; row < gif->Count(); ++row)
                if (const void* key = FKeys[size_t(row)]; key && byPicture.contains(key))
                    FThumbnails.insert(row, byPicture.value(key));
    }
    endResetModel();
}

void TFrameStripModel::DelaysChanged(int first, int last)
{
    // An empty range (first above last) emits nothing; the rows are not checked against the count.
    if (first <= last)
        Q_EMIT dataChanged(index(first), index(last), {Qt::DisplayRole});
}

int TFrameStripModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: any valid parent has no children.
    return parent.isValid() || !FGif ? 0 : FGif->Count();
}

QVariant TFrameStripModel::data(const QModelIndex& index, int role) const
{
    if (!FGif || !index.isValid() || index.row() >= FGif->Count())
        return {};
    const int row = index.row();
    if (role == Qt::DisplayRole) {
        // Number and delay in seconds, as the information line counts them.
        return QStringLiteral("%1 · %2").arg(row + 1).arg(QLocale().toString(FGif->Frame(row).Delay() / 100.0, 'f', 2));
    }
    if (role == Qt::DecorationRole) {
        if (auto it = FThumbnails.constFind(row); it != FThumbnails.cend())
            return it.value();
        // FRequested is mutable because data is const; each row is requested at most once per
        // reset, even when no thumbnail comes back.
        if (!FRequested.value(row)) {
            FRequested.insert(row, true);
            FLoader->Request(FGeneration, row, FGif->Frame(row), FThumbnailSize);
        }
        return FPlaceholder;
    }
    if (role == Qt::ToolTipRole)
        return row + 1;
    return {};
}

void TFrameStripModel::ThumbnailMade(quint64 generation, int row, const QImage& image)
{
    // Results for an older animation or a row that no longer exists are dropped.
    if (generation != FGeneration || !FGif || row >= FGif->Count())
        return;
    QPixmap pixmap(FThumbnailSize);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        // Centring example: a 64 x 48 cell and a 64 x 40 image draw at (0, 4).
        painter.drawImage((FThumbnailSize.width() - image.width()) / 2, (FThumbnailSize.height() - image.height()) / 2,
                          image);
    }
    FThumbnails.insert(row, pixmap);
    Q_EMIT dataChanged(index(row), index(row), {Qt::DecorationRole});
}

namespace {

// A thumbnail over its text, in a cell of fixed size. Its size asks the model for nothing, so the view asks
// only for the pictures of the frames it paints, and a long recording does not queue thumbnails of every frame.
class TFrameDelegate : public QStyledItemDelegate
{
public:
    // The strip is both the parent that owns the delegate and the source of the thumbnail size.
    TFrameDelegate(TFrameStrip* strip) : QStyledItemDelegate(strip), FStrip(strip) {}

    // A fixed size that never calls data, so laying out rows asks for no thumbnails.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return FCell; }
    void SetCell(QSize cell) { FCell = cell; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        item.decorationPosition = QStyleOptionViewItem::Top;
        item.displayAlignment = Qt::AlignHCenter | Qt::AlignBottom;
        item.decorationAlignment = Qt::AlignHCenter | Qt::AlignTop;
        // Draws the decoration at the model's thumbnail size whatever the style's default icon
        // size.
        item.decorationSize = FStrip->StripModel()->ThumbnailSize();
        item.features |= QStyleOptionViewItem::HasDecoration;
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
    }

private:
    TFrameStrip* FStrip;
    // Used until FitHeight sets the real cell.
    QSize FCell{80, 70};
};

} // namespace

TFrameStrip::TFrameStrip(QWidget* parent) : QListView(parent), FModel(new TFrameStripModel(this))
{
    // The model is parented to the strip, so it lives as long as the view.
    setModel(FModel);
    setItemDelegate(new TFrameDelegate(this));
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(false);
    setMovement(QListView::Static);
    // Uniform sizes let the view lay out every row from one size hint.
    setUniformItemSizes(true);
    // The user cannot select; ShowSelection still selects through the selection model.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setSpacing(2);
    setFocusPolicy(Qt::StrongFocus);
    // A reset may change the thumbnail width, so the cell and height are worked out again.
    connect(FModel, &QAbstractItemModel::modelReset, this, &TFrameStrip::FitHeight);
    FitHeight();
}

void TFrameStrip::FitHeight()
{
    setIconSize(FModel->ThumbnailSize());
    // A sample of the widest text expected, four digits and a delay up to 999.99 seconds.
    const int textWidth = fontMetrics().horizontalAdvance(QStringLiteral("0000 · 000.00"));
    // Example: thumbnail 64 wide and text 70 wide give a cell 78 wide; height is 48 plus a text
    // line plus 8.
    const QSize cell(std::max(FModel->ThumbnailSize().width(), textWidth) + 8,
                     FModel->ThumbnailHeight + fontMetrics().height() + 8);
    // The delegate set in the constructor is a TFrameDelegate, so the cast reaches its SetCell.
    static_cast<TFrameDelegate*>(itemDelegate())->SetCell(cell);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // One cell, spacing above and below, the always shown scroll bar and the frame on both sides,
    // plus 2.
    setFixedHeight(cell.height() + 2 * spacing() + horizontalScrollBar()->sizeHint().height() + 2 * frameWidth() + 2);
    // The cell size changed without the model changing, so the rows are laid out again.
    scheduleDelayedItemsLayout();
}

void TFrameStrip::ShowSelection(int first, int last, int current)
{
    QItemSelectionModel* selection = selectionModel();
    // An out-of-range current clears the selection; first and last are not checked.
    if (current < 0 || current >= FModel->rowCount()) {
        selection->clearSelection();
        return;
    }
    selection->select(QItemSelection(FModel->index(first), FModel->index(last)), QItemSelectionModel::ClearAndSelect);
    // NoUpdate moves the current index without touching the selection just set.
    selection->setCurrentIndex(FModel->index(current), QItemSelectionModel::NoUpdate);
    scrollTo(FModel->index(current));
}

void TFrameStrip::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // A left click on a cell is taken here and never reaches QListView, so the view changes
    // neither selection nor current index by itself.
    if (event->button() == Qt::LeftButton && index.isValid()) {
        setFocus(Qt::MouseFocusReason);
        Q_EMIT FrameClicked(index.row(), event->modifiers().testFlag(Qt::ShiftModifier));
        event->accept();
        return;
    }
    QListView::mousePressEvent(event);
}
