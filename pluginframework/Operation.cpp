/*
 * Keeps the busy and canceled flags of a processing step and announces its progress by signal. A
 * step begins with reportStarted, which also clears an earlier cancel, and ends with
 * reportFinished or reportCanceled, either of which releases the busy flag. The memory check, file
 * cleanup and options dialog don't touch these flags.
 */
#include "pluginframework/Operation.h"

#include "pluginframework/PluginFramework.h"
#include "common/SystemMemory.h"

#include <QDialog>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

Operation::Operation(QObject* parent) : QObject(parent)
{
    registerPluginFrameworkMetaTypes();
}

Operation::~Operation() = default;

void Operation::reportStarted(const QString& msg)
{
    // The flags change before the signal, so a directly connected slot already sees the new state.
    mBusy.store(true);
    mCanceled.store(false);
    emit reportProgress(msg, 0);
}

void Operation::reportFinished(const QString& msg)
{
    mBusy.store(false);
    emit reportProgress(msg, 100);
}

void Operation::reportCanceled()
{
    mCanceled.store(true);
    mBusy.store(false);
    emit reportProgress(pluginTexts::canceling, 100);
}

void Operation::reportProgressStep(const QString& msg, int progress)
{
    // 40 is passed on but 42 is dropped, so a caller stepping 38, 42 reports nothing.
    if (progress >= 0 && progress <= 100 && progress % 10 == 0)
        emit reportProgress(msg, progress);
}

bool Operation::isMemoryAvailable(double requiredMiB)
{
    const qint64 bytes = SystemMemory::availableBytes();
    if (bytes < 0)
        return true;
    // The shift rounds down to whole MiB: 1.5 MiB available counts as 1, and a request for exactly
    // 1 is refused.
    return requiredMiB < static_cast<double>(bytes >> 20);
}

void Operation::setSaveIntermediateFiles(const QString& choice)
{
    mKeepIntermediateFiles.store(choice == QLatin1String("Yes"));
}

void Operation::removeIntermediateFile(const QString& file)
{
    const QSharedPointer<FileMap> map = mFileMap;
    if (!map || mKeepIntermediateFiles.load() || file.isEmpty())
        return;
    // Only the keys are read: other tasks of a concurrent batch write the values.
    if (map->contains(file))
        return;
    QFile::remove(file);
}

QDialog* Operation::optionsDialog(QWidget* options)
{
    if (auto* dialog = qobject_cast<QDialog*>(options))
        return dialog;
    auto* dialog = new QDialog;
    auto* grid = new QGridLayout(dialog);
    auto* top = new QVBoxLayout;
    top->addWidget(options);
    // Adding the layout makes the dialog the parent of options, so deleting the dialog deletes
    // options too.
    grid->addLayout(top, 0, 0);
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("OK"), dialog);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    grid->addLayout(buttons, 1, 0);
    return dialog;
}
