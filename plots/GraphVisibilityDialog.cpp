/*
 * Keeps one visibility flag for each of five check boxes and hands them out as a vector. A toggle
 * writes its flag at once through the box-to-index map, so the caller can read the result whenever
 * the dialog closes, whether by OK or otherwise.
 */
#include "plots/GraphVisibilityDialog.h"

#include "ui_GraphVisibilityDialog.h"

GraphVisibilityDialog::GraphVisibilityDialog(QWidget* parent)
    : QDialog(parent), ui(new Ui::GraphVisibilityDialog), mVisibility(5, true)
{
    ui->setupUi(this);
    ui->pb_check->hide();
    ui->pb_uncheck->hide();
    mBoxIndex.insert(ui->cb_led, 0);
    mBoxIndex.insert(ui->cb_probe1, 1);
    mBoxIndex.insert(ui->cb_probe2, 2);
    mBoxIndex.insert(ui->cb_probe3, 3);
    mBoxIndex.insert(ui->cb_probe4, 4);
    // Connected after setupUi, so box states set by the form do not reach mVisibility, which
    // starts with all flags true.
    for (QCheckBox* box : mBoxIndex.keys())
        connect(box, &QCheckBox::toggled, this, &GraphVisibilityDialog::onGraphVisibilityChanged);
    connect(ui->pb_check, &QPushButton::clicked, this, &GraphVisibilityDialog::checkAll);
    connect(ui->pb_uncheck, &QPushButton::clicked, this, &GraphVisibilityDialog::uncheckAll);
    connect(ui->pb_ok, &QPushButton::clicked, this, &GraphVisibilityDialog::onAcceptClicked);
}

GraphVisibilityDialog::~GraphVisibilityDialog() { delete ui; }

QVector<bool> GraphVisibilityDialog::getVisibility() const { return mVisibility; }

void GraphVisibilityDialog::onGraphVisibilityChanged(bool isChecked)
{
    // Works only as a slot of the boxes, since sender() tells which one changed; an unknown sender
    // would count as index 0.
    auto* box = qobject_cast<QCheckBox*>(sender());
    mVisibility[mBoxIndex.value(box, 0)] = isChecked;
}

void GraphVisibilityDialog::onAcceptClicked(bool isClicked)
{
    Q_UNUSED(isClicked);
    accept();
}

void GraphVisibilityDialog::checkAll(bool clicked)
{
    Q_UNUSED(clicked);
    emit sendCheckAll(true);
}

void GraphVisibilityDialog::uncheckAll(bool clicked)
{
    Q_UNUSED(clicked);
    emit sendUncheckAll(false);
}
