#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// The small modal dialog in which the user names a new area of interest.
class ChooseAreaNameDlg : public QDialog
{
    Q_OBJECT

public:
    explicit ChooseAreaNameDlg(QWidget* parent = nullptr);
    ~ChooseAreaNameDlg() override;

    QString getAreaName() const;

private:
    struct Form
    {
        QVBoxLayout* verticalLayout = nullptr;
        QLabel* label = nullptr;
        QLineEdit* lineEdit = nullptr;
        QPushButton* pushButton = nullptr;
    };
    Form* ui = nullptr;
};
