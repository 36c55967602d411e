#pragma once

#include "gif/GifImage.h"

#include <deque>

// The editor's Undo and Redo: whole states of the animation, each a copy that shares the frames' pictures (a
// state of a 4,000-frame recording costs its frame list, well under a megabyte), with the frame that was
// current and the other end of the selection.
class TEditHistory
{
public:
    struct TState
    {
        TGifImage Gif;
        int Current = 0;
        int Anchor = 0;
    };

    // At most `depth` steps back; the oldest go first.
    explicit TEditHistory(int depth = 100) : FDepth(depth) {}

    // Before an edit: its state goes on the Undo list, and what was undone can no longer be redone.
    void Push(TState before);
    bool CanUndo() const { return !FUndo.empty(); }
    bool CanRedo() const { return !FRedo.empty(); }
    // Swaps `current` with the state one step back (Undo) or forward (Redo); false when there is none.
    bool Undo(TState& current);
    bool Redo(TState& current);
    void Clear();
    int UndoSteps() const { return int(FUndo.size()); }

private:
    int FDepth;
    std::deque<TState> FUndo;
    std::deque<TState> FRedo;
};
