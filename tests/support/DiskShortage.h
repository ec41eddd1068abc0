#pragma once

#include <QAbstractButton>
#include <QMessageBox>
#include <QString>
#include <QTest>

#include <functional>

#include "datafile/DiskForecast.h"
#include "tests/support/ScriptedPrompt.h"

// While it lives, the disk forecast sees every disk with only `freeBytes` left, so a start at any
// rate would not last the set hours; the real free space comes back when it goes.
class DiskShortage
{
public:
    explicit DiskShortage(qint64 freeBytes = 1) : mBefore(DiskForecast::instance().freeSpaceSource())
    {
        DiskForecast::instance().setFreeSpaceSource([freeBytes](const QString&) { return freeBytes; });
    }
    ~DiskShortage() { DiskForecast::instance().setFreeSpaceSource(mBefore); }

    DiskShortage(const DiskShortage&) = delete;
    DiskShortage& operator=(const DiskShortage&) = delete;

private:
    DiskForecast::FreeSpaceSource mBefore;
};

// A tab's own Record pressed with a disk that would not last: the forecast's question comes
// first and "No" leaves nothing recording and the button up. Empty when so, else what went
// wrong. The prompt's record of questions is cleared afterwards.
inline QString recordRefusedOnAFullDisk(ScriptedPrompt& prompt, QAbstractButton* record,
                                        const std::function<bool()>& recording)
{
    if (!record || !record->isEnabled())
        return QStringLiteral("no Record button to press");
    prompt.clear();
    {
        DiskShortage full;
        prompt.queueButton(QMessageBox::No);
        record->click();
    }
    QTest::qWait(200);
    QString why;
    if (prompt.count(QStringLiteral("message")) != 1)
        why = QStringLiteral("%1 questions asked, not the forecast's one").arg(prompt.count(QStringLiteral("message")));
    else if (!prompt.asked().first().text.contains(QStringLiteral("Record anyway?")))
        why = QStringLiteral("asked \"%1\"").arg(prompt.asked().first().text);
    else if (recording())
        why = QStringLiteral("recording after No");
    else if (record->isChecked())
        why = QStringLiteral("the Record button stays down after No");
    prompt.clear();
    return why;
}
