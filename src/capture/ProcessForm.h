#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

namespace Ui {
class TProcessForm;
}

// The non-modal progress dialog of the processing of a stopped capture. Every way of closing it
// (its button, the close box, Alt+F4) asks the processing to stop.
class TProcessForm : public QDialog
{
    Q_OBJECT
public:
    explicit TProcessForm(QWidget* owner);
    ~TProcessForm() override;

    // Called on every close; the frame window sets its abort flag here.
    void SetOnClose(std::function<void()> onClose) { FOnClose = std::move(onClose); }
    void SetMaximum(int maximum);
    // Shows frame `index` (zero-based) as done, with the progress text already formatted.
    void SetProgress(int index, const QString& text);

    class QProgressBar* ProgressBar() const;
    class QLabel* ProgressLabel() const;
    class QPushButton* CancelButton() const;

Q_SIGNALS:
    void HelpRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void CancelButtonClick();
    void ElideProgressText();

    std::unique_ptr<Ui::TProcessForm> FUi;
    std::function<void()> FOnClose;
    // The last progress text in full; the label shows it cut to its width.
    QString FProgressText;
};
