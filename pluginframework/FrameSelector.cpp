/*
 * Shows a list of texts in a modal dialog and keeps the rows the user confirmed. The list widget
 * holds the live selection; accept copies it, sorted, into the stored selection that the getters
 * read, so a canceled dialog leaves the earlier answer in place. Rows count the entries shown, and
 * chooseCsvColumns wraps a whole run of the dialog and maps those rows back to column indices.
 */
#include "pluginframework/FrameSelector.h"

#include "ui_FrameSelector.h"

#include <algorithm>

namespace {
const QString kRunningAverage = QStringLiteral("Running average");
const QString kNewLine = QStringLiteral("\n");
constexpr double kRangeStep = 0.5;
} // namespace

FrameSelector::FrameSelector(QWidget* parent) : QDialog(parent), ui(new Ui::FrameSelector)
{
    ui->setupUi(this);
    // The casts give the braced list one element type, which the loop needs because the widgets
    // are of different classes.
    for (QWidget* w : {static_cast<QWidget*>(ui->label_3), static_cast<QWidget*>(ui->cb_f0_calc),
                       static_cast<QWidget*>(ui->lb_time), static_cast<QWidget*>(ui->sb_time),
                       static_cast<QWidget*>(ui->labelrange), static_cast<QWidget*>(ui->dsb_RangeMin),
                       static_cast<QWidget*>(ui->dsb_RangeMax)})
        w->hide();
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &FrameSelector::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &FrameSelector::reject);
    connect(ui->cb_f0_calc, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &FrameSelector::calMethodChanged);
    connect(ui->dsb_RangeMin, &QDoubleSpinBox::editingFinished, this, &FrameSelector::guardRangeMin);
    connect(ui->dsb_RangeMax, &QDoubleSpinBox::editingFinished, this, &FrameSelector::guardRangeMax);
}

FrameSelector::~FrameSelector()
{
    delete ui;
}

// Left-out entries take no row: "A", "", "B" puts B in row 1, so a caller that needs the original
// positions has to keep its own mapping.
void FrameSelector::setItems(const QStringList& items)
{
    ui->list_Frames->clear();
    for (const QString& item : items) {
        if (item.isEmpty() || item == kNewLine)
            continue;
        ui->list_Frames->addItem(item);
    }
    if (!items.isEmpty() && ui->list_Frames->count() > 0)
        ui->list_Frames->setCurrentRow(0);
}

void FrameSelector::setMultipleSelection(bool multiple)
{
    multipleSelection = multiple;
    ui->list_Frames->setSelectionMode(multiple ? QAbstractItemView::ExtendedSelection
                                               : QAbstractItemView::SingleSelection);
}

int FrameSelector::selectedRow() const
{
    return selection.isEmpty() ? -1 : selection.first();
}

// After a single selection with nothing chosen this is a list holding -1, not an empty list.
QList<int> FrameSelector::selectedRows() const
{
    return selection;
}

void FrameSelector::accept()
{
    QList<int> rows;
    for (QListWidgetItem* item : ui->list_Frames->selectedItems())
        rows.append(ui->list_Frames->row(item));
    // The widget does not promise its selected items in row order.
    std::sort(rows.begin(), rows.end());
    // The latest choice replaces an earlier one: a dialog shown again must not answer with the
    // row chosen the first time.
    if (multipleSelection)
        selection = rows;
    else
        selection = {rows.isEmpty() ? -1 : rows.first()};
    QDialog::accept();
}

void FrameSelector::calMethodChanged(int)
{
    const bool running = ui->cb_f0_calc->currentText() == kRunningAverage;
    ui->lb_time->setVisible(running);
    ui->sb_time->setVisible(running);
}

// Runs when editing ends, so a half-typed number is left alone; setValue does not emit
// editingFinished, so the guard does not call itself again.
void FrameSelector::guardRangeMin()
{
    if (ui->dsb_RangeMin->value() >= ui->dsb_RangeMax->value())
        ui->dsb_RangeMin->setValue(ui->dsb_RangeMin->value() - kRangeStep);
}

void FrameSelector::guardRangeMax()
{
    if (ui->dsb_RangeMax->value() <= ui->dsb_RangeMin->value())
        ui->dsb_RangeMax->setValue(ui->dsb_RangeMax->value() + kRangeStep);
}

// Headers "Time", "A", "", "B" offer A and B with columnOfRow 1 and 3; choosing B is row 1 and
// returns column 3. The skip test has to match the one in setItems, or rows and columns would
// drift apart.
QList<int> FrameSelector::chooseCsvColumns(const QStringList& headers, QWidget* parent)
{
    QStringList items;
    QList<int> columnOfRow;
    for (int k = 1; k < headers.size(); ++k) {
        if (headers.at(k).isEmpty() || headers.at(k) == QLatin1String("\n"))
            continue;
        items.append(headers.at(k));
        columnOfRow.append(k);
    }
    FrameSelector selector(parent);
    selector.setWindowTitle(QStringLiteral("Select which column(s) to import"));
    selector.setMultipleSelection(true);
    selector.setItems(items);
    if (selector.exec() != QDialog::Accepted)
        return {};
    QList<int> columns;
    for (int row : selector.selectedRows()) {
        if (row >= 0 && row < columnOfRow.size())
            columns.append(columnOfRow.at(row));
    }
    return columns;
}
