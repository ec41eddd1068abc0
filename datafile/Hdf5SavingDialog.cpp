/*
 * Lets the user pick a path to save to and holds it for the caller. The "..." button runs the save
 * prompt, which sets the path and its label; OK and Cancel only close the dialog, and
 * databasePath() gives the last path picked.
 */
#include "datafile/Hdf5SavingDialog.h"

#include "common/Constants.h"
#include "datafile/FileConstants.h"
#include "common/Prompt.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

Hdf5SavingDialog::Hdf5SavingDialog(QWidget* parent) : QDialog(parent)
{
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    mPathLabel = new QLabel(this);
    mPathLabel->setMinimumWidth(300);
    auto* chooseButton = new QPushButton(QStringLiteral("..."), this);
    row->addWidget(mPathLabel, 1);
    row->addWidget(chooseButton);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(chooseButton, &QPushButton::clicked, this, &Hdf5SavingDialog::createDatabase);
    connect(buttons, &QDialogButtonBox::accepted, this, &Hdf5SavingDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &Hdf5SavingDialog::reject);
}

// Does not look at the path: OK with nothing picked still accepts, and databasePath() is then
// empty.
void Hdf5SavingDialog::accept()
{
    QDialog::accept();
}

void Hdf5SavingDialog::createDatabase()
{
    const QString path = Prompt::instance().saveFileName(this, dataFileTexts::chooseDatabaseCaption, QString(),
                                                         dataFileTexts::chooseDatabaseFilter);
    // An empty result leaves an earlier choice and its label in place.
    if (path.isEmpty())
        return;
    mPath = path;
    mPathLabel->setText(QDir::toNativeSeparators(path));
}
