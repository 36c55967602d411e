/*
 * Keeps two stacks of whole states: Push records the state before an edit and empties Redo. Undo
 * and Redo move the current state onto the opposite stack and take the top of the other.
 */
#include "editor/EditHistory.h"

void TEditHistory::Push(TState before)
{
    FUndo.push_back(std::move(before));
    // Trims from the front, so the oldest steps go first once the depth is exceeded.
    while (int(FUndo.size()) > FDepth)
        FUndo.pop_front();
    FRedo.clear();
}

bool TEditHistory::Undo(TState& current)
{
    if (FUndo.empty())
        return false;
    // The current state is kept for Redo before being replaced, so a later Redo can bring it back.
    FRedo.push_back(std::move(current));
    current = std::move(FUndo.back());
    FUndo.pop_back();
    return true;
}

bool TEditHistory::Redo(TState& current)
{
    if (FRedo.empty())
        return false;
    FUndo.push_back(std::move(current));
    current = std::move(FRedo.back());
    FRedo.pop_back();
    return true;
}

void TEditHistory::Clear()
{
    FUndo.clear();
    FRedo.clear();
}
