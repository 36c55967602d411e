#pragma once

#include <QImage>
#include <QList>
#include <QSize>

// The captured bitmaps of a recording as processing reads them: one at a time, in any order, each handed
// out as a picture of its own that the reader may change.
class TFrameSequence
{
public:
    TFrameSequence() = default;
    TFrameSequence(const TFrameSequence&) = delete;
    TFrameSequence& operator=(const TFrameSequence&) = delete;
    virtual ~TFrameSequence() = default;

    virtual int Count() const = 0;
    virtual QSize FrameSize(int index) const = 0;
    // True when frame `index` is known to equal the one before it; false when it differs or nobody knows.
    virtual bool IsRepeat(int index) const = 0;
    virtual QImage Frame(int index) const = 0;
};

// Bitmaps held in a list, as they are.
class TBitmapSequence final : public TFrameSequence
{
public:
    explicit TBitmapSequence(const QList<QImage>& bitmaps) : FBitmaps(bitmaps) {}

    int Count() const override { return static_cast<int>(FBitmaps.size()); }
    QSize FrameSize(int index) const override { return FBitmaps[index].size(); }
    bool IsRepeat(int index) const override { return index > 0 && FBitmaps[index] == FBitmaps[index - 1]; }
    QImage Frame(int index) const override { return FBitmaps[index]; }

private:
    const QList<QImage>& FBitmaps;
};
