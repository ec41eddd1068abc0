#pragma once

#include <QString>

// The look of an input widget in error.
inline QString errorStyleSheet(bool error)
{
    return error ? QStringLiteral("background-color: red;") : QString();
}
