#pragma once

// What signals said, as a test reads it back from its spy.
#include <QSignalSpy>
#include <QStringList>

// The given argument of every signal the spy caught, as text, in the order they came.
inline QStringList spiedTexts(const QSignalSpy& spy, int argument = 0)
{
    QStringList texts;
    for (const QList<QVariant>& args : spy)
        texts.append(args.value(argument).toString());
    return texts;
}
