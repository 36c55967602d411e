#pragma once

#include <QDialog>

#include <functional>
#include <memory>

class QProgressBar;
class QPushButton;

namespace Ui {
class TSaveForm;
}

// The progress of a save running on a worker thread, modal over the editor so nothing edits the
// animation meanwhile. Every way of closing it (its button, Esc, the close box) asks the save to stop;
// it goes only when the worker has stopped (Finish).
class TSaveForm : public QDialog
{
    Q_OBJECT
public:
    explicit TSaveForm(QWidget* owner);
    ~TSaveForm() override;

    // Called at the first close request.
    void SetOnCancel(std::function<void()> onCancel) { FOnCancel = std::move(onCancel); }
    // Progress in thousandths.
    void SetProgress(int permille);
    // The worker has stopped: the dialog closes.
    void Finish();
    bool CancelRequested() const { return FCancelRequested; }

    QProgressBar* ProgressBar() const;
    QPushButton* CancelButton() const;

public Q_SLOTS:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void RequestCancel();

    std::unique_ptr<Ui::TSaveForm> FUi;
    std::function<void()> FOnCancel;
    bool FCancelRequested = false;
    bool FFinished = false;
};
