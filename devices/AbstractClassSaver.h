#pragma once

#include <QObject>

// A controller whose configuration can be saved to and loaded from a data file.
class AbstractClassSaver : public QObject
{
    Q_OBJECT

public:
    explicit AbstractClassSaver(QObject* parent = nullptr) : QObject(parent) {}
    ~AbstractClassSaver() override = default;

public slots:
    virtual void saveHDF5Configuration() = 0;
    virtual void loadHDF5Configuration() = 0;
};
