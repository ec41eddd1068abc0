#pragma once

#include <QDialog>
#include <QString>

class QLabel;

// A small chooser of the data file ("database") to save into.
class Hdf5SavingDialog : public QDialog
{
    Q_OBJECT

public:
    explicit Hdf5SavingDialog(QWidget* parent = nullptr);
    QString databasePath() const { return mPath; }

public slots:
    void accept() override;
    void createDatabase();

private:
    QLabel* mPathLabel = nullptr;
    QString mPath;
};
