/*
 * Fake taskbar service that records each progress call as text, together with its window handle,
 * in two parallel lists in call order. It can also throw on a chosen call, so callers' handling of
 * a taskbar that fails can be exercised.
 */
#pragma once

#include "platform/TaskbarService.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <stdexcept>

// Writes down what reaches the taskbar: "state <flag>" and "value <completed>/<total>".
class TRecordingTaskbarService final : public TTaskbarService
{
public:
    QStringList Calls;
    // Windows[i] is the handle passed with Calls[i].
    QList<quintptr> Windows;
    int ThrowAtCall = 0; // 1-based; 0: never

    void SetProgressValue(quintptr window, quint64 completed, quint64 total) override
    {
        Record(window, QStringLiteral("value %1/%2").arg(completed).arg(total));
    }

    void SetProgressState(quintptr window, TProgressState state) override
    {
        Record(window, QStringLiteral("state %1").arg(quint32(state)));
    }

private:
    int FCount = 0;

    void Record(quintptr window, const QString& call)
    {
        // Every call is counted, including the one that throws: with ThrowAtCall 2, calls 1 and 3
        // are recorded and call 2 records nothing.
        if (++FCount == ThrowAtCall)
            throw std::runtime_error("the taskbar went away");
        Windows.append(window);
        Calls.append(call);
    }
};
