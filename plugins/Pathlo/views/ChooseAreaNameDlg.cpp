/*
 * Builds a small dialog in code: a prompt, a line edit and an Ok button stacked in one column. Ok
 * just accepts the dialog, and the text stays in the line edit, so a caller reads getAreaName
 * after the dialog closes and before it is destroyed.
 */
#include "plugins/Pathlo/views/ChooseAreaNameDlg.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

ChooseAreaNameDlg::ChooseAreaNameDlg(QWidget* parent) : QDialog(parent), ui(new Form)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ChooseAreaNameDlg"));
    resize(295, 108);
    setMaximumSize(300, 200);
    ui->verticalLayout = new QVBoxLayout(this);
    ui->verticalLayout->setObjectName(QStringLiteral("verticalLayout"));

    ui->label = new QLabel(this);
    ui->label->setObjectName(QStringLiteral("label"));
    ui->label->setMinimumSize(200, 0);
    QFont labelFont = ui->label->font();
    labelFont.setPointSize(12);
    ui->label->setFont(labelFont);
    ui->verticalLayout->addWidget(ui->label);

    ui->lineEdit = new QLineEdit(this);
    ui->lineEdit->setObjectName(QStringLiteral("lineEdit"));
    QFont editFont = ui->lineEdit->font();
    editFont.setPointSize(10);
    ui->lineEdit->setFont(editFont);
    ui->verticalLayout->addWidget(ui->lineEdit);

    ui->pushButton = new QPushButton(this);
    ui->pushButton->setObjectName(QStringLiteral("pushButton"));
    ui->verticalLayout->addWidget(ui->pushButton);

    setWindowTitle(QCoreApplication::translate("ChooseAreaNameDlg", "Dialog"));
    ui->label->setText(QCoreApplication::translate("ChooseAreaNameDlg", "Please choose a name for your area."));
    ui->lineEdit->setText(QCoreApplication::translate("ChooseAreaNameDlg", "Area "));
    ui->pushButton->setText(QCoreApplication::translate("ChooseAreaNameDlg", "Ok"));

    // The text is not checked on the way out: an emptied field or the untouched default is
    // accepted as it stands.
    connect(ui->pushButton, &QPushButton::clicked, this, &QDialog::accept);
}

ChooseAreaNameDlg::~ChooseAreaNameDlg()
{
    // Frees just the struct of pointers; the widgets are children of the dialog and go with it in
    // the base destructor.
    delete ui;
}

QString ChooseAreaNameDlg::getAreaName() const
{
    return ui->lineEdit->text();
}
