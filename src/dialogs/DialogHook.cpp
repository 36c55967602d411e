#include "dialogs/DialogHook.h"

#include <utility>

namespace {

TDialogHook* CurrentHook = nullptr;

} // namespace

TDialogHook::TDialogHook(TAnswerer answerer) : FAnswerer(std::move(answerer)), FPrevious(CurrentHook)
{
    CurrentHook = this;
}

TDialogHook::~TDialogHook()
{
    // Hooks are scoped objects, so they end in the reverse order of their making.
    if (CurrentHook == this)
        CurrentHook = FPrevious;
}

std::optional<QMessageBox::StandardButton> TDialogHook::Answer(const TDialogRequest& request)
{
    if (!CurrentHook || !CurrentHook->FAnswerer)
        return std::nullopt;
    return CurrentHook->FAnswerer(request);
}
