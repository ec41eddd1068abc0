#pragma once

// The fiber photometry console (boxes with at most four channels).

#include "console/AbstractConsole.h"

class VORuzurozController : public AbstractConsole
{
    Q_OBJECT

public:
    explicit VORuzurozController(QObject* parent = nullptr);
};
