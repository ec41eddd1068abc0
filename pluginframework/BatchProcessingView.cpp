/*
 * Lets the user assemble a batch workflow by clicking tool buttons, which move between the box of
 * available steps and the workflow box. The workflow is kept nowhere else: the order of the
 * buttons in that box's layout is the order of the steps, and the text of a button's first action
 * is the key to its operation. setAvailableOperations has to fill that map before clicks mean
 * anything, and the steps stay disabled until a folder has been asked for. Accepting lists the
 * folder's matching files and closes the dialog.
 */
#include "pluginframework/BatchProcessingView.h"

#include "ui_BatchProcessingView.h"

#include "common/Prompt.h"
#include "common/RecentFolders.h"
#include "pluginframework/ProcessingPluginInterface.h"

#include <QAction>
#include <QDir>
#include <QLayout>
#include <QToolButton>

namespace {
const QString kConvertText = QStringLiteral("Convert");
}

BatchProcessingView::BatchProcessingView(QWidget* parent) : QDialog(parent), mUi(new Ui::BatchProcessingView)
{
    mUi->setupUi(this);
    // This box is never shown; it parks the options widgets of steps taken out of the workflow.
    mUi->gb_hidden->hide();
    mUi->pb_ok->setEnabled(false);
    mUi->gb_available_processes->setEnabled(false);
    connect(mUi->pb_ok, &QPushButton::clicked, this, &BatchProcessingView::onAcceptClicked);
    connect(mUi->pb_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(mUi->pb_browse, &QPushButton::clicked, this, &BatchProcessingView::onBrowseClicked);
}

BatchProcessingView::~BatchProcessingView()
{
    // The operations own their options widgets and may outlive the dialog.
    for (const QPointer<QWidget>& widget : qAsConst(mShownOptions)) {
        if (widget) {
            widget->hide();
            // Without a parent the widget is no longer among the children that the QWidget
            // destructor deletes.
            widget->setParent(nullptr);
        }
    }
    delete mUi;
}

// Cancel stays connected, so whoever takes over OK and Browse must call accept() themselves.
void BatchProcessingView::disconnectBaseButtons()
{
    disconnect(mUi->pb_ok, &QPushButton::clicked, this, &BatchProcessingView::onAcceptClicked);
    disconnect(mUi->pb_browse, &QPushButton::clicked, this, &BatchProcessingView::onBrowseClicked);
}

QString BatchProcessingView::actionText(const QToolButton* button)
{
    const QList<QAction*> actions = button ? button->actions() : QList<QAction*>();
    return actions.isEmpty() ? QString() : actions.first()->text();
}

void BatchProcessingView::setAvailableOperations(const QList<QToolButton*>& buttons)
{
    for (QToolButton* button : buttons) {
        const QList<QAction*> actions = button ? button->actions() : QList<QAction*>();
        if (actions.isEmpty())
            continue;
        QAction* action = actions.first();
        QObject* owner = action->parent();
        // Asks the action's parent for the interface by its id string; a parent that does not
        // declare it gives null and the button is skipped.
        auto* plugin = owner ? static_cast<ProcessingPluginInterface*>(owner->qt_metacast(ProcessingPluginInterface_iid))
                             : nullptr;
        if (!plugin)
            continue;
        const QSharedPointer<Operation> operation = plugin->createOperation(action->text());
        if (!operation || !operation->isBatchCapable())
            continue;
        // Keyed by action text: a second action with the same text replaces the earlier operation.
        mAvailableOperations.insert(action->text(), operation);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        mUi->gb_available_processes->layout()->addWidget(button);
        Operation* target = operation.data();
        // The operation is also the connection's context object, so the captured raw pointer is
        // not used once the operation is destroyed.
        connect(mUi->keepFile, &QComboBox::currentTextChanged, target,
                [target](const QString& choice) { target->setSaveIntermediateFiles(choice); });
        // The signal reports later changes only, so the present choice is handed over here.
        target->setSaveIntermediateFiles(mUi->keepFile->currentText());
        // By signature text, so that a derived dialog's slot of that name gets the clicks.
        connect(button, SIGNAL(clicked(bool)), this, SLOT(onOperationButtonClicked()));
        button->setCheckable(true);
    }
}

QString BatchProcessingView::destinationType() const
{
    return mUi->cb_destinationType->currentText();
}

QList<QToolButton*> BatchProcessingView::workflowButtons() const
{
    QList<QToolButton*> buttons;
    QLayout* layout = mUi->gb_workflow->layout();
    for (int i = 0; i < layout->count(); ++i) {
        if (auto* button = qobject_cast<QToolButton*>(layout->itemAt(i)->widget()))
            buttons << button;
    }
    return buttons;
}

// Has one entry per workflow button, in step order; a button without a known operation yields a
// null pointer, so callers must check.
QList<QSharedPointer<Operation>> BatchProcessingView::workflowOperations() const
{
    QList<QSharedPointer<Operation>> operations;
    for (const QToolButton* button : workflowButtons())
        operations << mAvailableOperations.value(actionText(button));
    return operations;
}

int BatchProcessingView::workflowCount() const
{
    return workflowButtons().size();
}

bool BatchProcessingView::workflowHasLastStep() const
{
    for (const QSharedPointer<Operation>& operation : workflowOperations()) {
        if (operation && operation->isLastInWorkflow())
            return true;
    }
    return false;
}

void BatchProcessingView::chooseFolder()
{
    mFolder = AnalyzerFiles(QStringLiteral("Batch")).existingDirectory(nullptr, tr("Choose folder"));
    mUi->folder->setText(mFolder);
    if (!mFolder.isEmpty())
        mUi->pb_ok->setEnabled(true);
    // Nothing may follow a step that ends the workflow, whatever the folder.
    mUi->gb_available_processes->setEnabled(!workflowHasLastStep());
}

void BatchProcessingView::onBrowseClicked()
{
    chooseFolder();
}

void BatchProcessingView::onAcceptClicked()
{
    // Bare file names sorted by name, to be joined with mFolder; they are stored before accept()
    // so that they are ready when the dialog reports its result.
    mFileNames = QDir(mFolder).entryList({QStringLiteral("*.tif"), QStringLiteral("*.orvex"), QStringLiteral("*.tiff")},
                                         QDir::Files, QDir::Name);
    accept();
}

void BatchProcessingView::onOperationButtonClicked()
{
    // sender() is set only while a signal is being delivered; a direct call passes null, which the
    // handler ignores.
    handleOperationButton(qobject_cast<QToolButton*>(sender()));
}

void BatchProcessingView::handleOperationButton(QToolButton* button)
{
    if (!button)
        return;
    const QSharedPointer<Operation> operation = mAvailableOperations.value(actionText(button));
    if (operation) {
        // The layout decides, not the checked state, because the click has already toggled the
        // button.
        if (workflowButtons().contains(button))
            removeFromWorkflow(operation, button);
        else
            addToWorkflow(operation, button);
    }
    // Convert can only be added as the first step. With one other step the count is 1 and Convert
    // is disabled; removing that step brings it to 0 and enables it again.
    setConvertEnabled(workflowCount() == 0);
}

void BatchProcessingView::addToWorkflow(const QSharedPointer<Operation>& operation, QToolButton* button)
{
    // Qt takes the button out of its former layout and appends it here, making it the last step.
    mUi->gb_workflow->layout()->addWidget(button);
    button->setChecked(true);
    // The button has already left this box, so it stays clickable and the closing step can still
    // be removed.
    if (operation->isLastInWorkflow())
        mUi->gb_available_processes->setEnabled(false);
    if (operation->optionsWidget()) {
        QWidget* options = operation->batchOptionsWidget();
        if (options) {
            mUi->gb_options->layout()->addWidget(options);
            // A widget hidden explicitly, as the destructor does, would not reappear just by
            // getting a new parent.
            options->show();
            mShownOptions.insert(operation.data(), options);
        }
    }
}

void BatchProcessingView::removeFromWorkflow(const QSharedPointer<Operation>& operation, QToolButton* button)
{
    mUi->gb_available_processes->layout()->addWidget(button);
    button->setChecked(false);
    if (operation->isLastInWorkflow())
        mUi->gb_available_processes->setEnabled(true);
    // Kept with its settings in the hidden box for a later use (asking the operation for
    // it again would reset its form).
    const QPointer<QWidget> options = mShownOptions.value(operation.data());
    if (options)
        mUi->gb_hidden->layout()->addWidget(options);
}

// Looks only among the available buttons: a Convert already in the workflow stays enabled and can
// be clicked out.
void BatchProcessingView::setConvertEnabled(bool enabled)
{
    QLayout* layout = mUi->gb_available_processes->layout();
    for (int i = 0; i < layout->count(); ++i) {
        auto* button = qobject_cast<QToolButton*>(layout->itemAt(i)->widget());
        if (button && actionText(button) == kConvertText)
            button->setEnabled(enabled);
    }
}
