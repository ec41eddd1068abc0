#pragma once

#include <QDialog>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include "pluginframework/Operation.h"

class QToolButton;

namespace Ui
{
class BatchProcessingView;
}

// The modal dialog in which the user prepares a batch: the folder whose files are
// processed, a workflow of operations chosen among those the loaded processing plug-ins
// offer, their options, the result file type and whether intermediate files stay. It only
// collects choices; the analyzer reads them after the dialog was accepted.
//
// Operations come from plug-ins, each with its own copy of the framework: the dialog
// reaches them through virtual calls, their members and connections by signature text.
class BatchProcessingView : public QDialog
{
    Q_OBJECT

public:
    explicit BatchProcessingView(QWidget* parent = nullptr);
    ~BatchProcessingView() override;

    // Offers the batch-capable operations behind a plug-in's buttons.
    void setAvailableOperations(const QList<QToolButton*>& buttons);

    QString destinationType() const;
    QString folder() const { return mFolder; }
    // Names relative to the folder, found when the dialog was accepted.
    QStringList fileNames() const { return mFileNames; }
    // The operations of the workflow buttons, in box order (null for an unknown text).
    QList<QSharedPointer<Operation>> workflowOperations() const;
    int workflowCount() const;

    // Drops the connections of the accept and browse buttons to this class's slots.
    void disconnectBaseButtons();

protected:
    // The folder chooser's work: the folder, its label, the Ok button and the process list.
    void chooseFolder();
    // Moves the clicked operation's button into or out of the workflow.
    void handleOperationButton(QToolButton* button);
    virtual void addToWorkflow(const QSharedPointer<Operation>& operation, QToolButton* button);
    virtual void removeFromWorkflow(const QSharedPointer<Operation>& operation, QToolButton* button);
    void setConvertEnabled(bool enabled);
    // The buttons of the workflow box, in box order.
    QList<QToolButton*> workflowButtons() const;
    bool workflowHasLastStep() const;
    static QString actionText(const QToolButton* button);

    Ui::BatchProcessingView* mUi = nullptr;
    QStringList mFileNames;
    bool mTraceMode = false;
    QString mFolder;
    QMap<QString, QSharedPointer<Operation>> mAvailableOperations;

private slots:
    void onAcceptClicked();
    void onBrowseClicked();
    void onOperationButtonClicked();

private:
    // Options widgets shown by this dialog, by operation; handed back to their operations
    // when the dialog goes.
    QMap<const Operation*, QPointer<QWidget>> mShownOptions;
};
