#pragma once

// The electrophysiology console (boxes with more than four channels).

#include "console/AbstractConsole.h"

class DAReruzozController : public AbstractConsole
{
    Q_OBJECT

public:
    explicit DAReruzozController(QObject* parent = nullptr);

public slots:
    void saveHDF5Configuration() override {}
};
