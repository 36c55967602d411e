#pragma once

#include <QObject>
#include <QString>

#include <functional>

class TMessageDlg;

// A one-line text input with OK, Cancel and Help, in the message box's button captions.
class TInputDialog : public QObject
{
    Q_OBJECT

public:
    TInputDialog(const TMessageDlg& captions, std::function<void()> onHelp, QObject* parent = nullptr);

    // Modal and on top; true when the user accepted, value then holds the text entered.
    bool InputQuery(const QString& caption, const QString& prompt, QString& value);

private:
    const TMessageDlg& FCaptions;
    std::function<void()> FOnHelp;
};
