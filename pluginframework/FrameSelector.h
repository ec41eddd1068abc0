#pragma once

#include <QDialog>
#include <QList>
#include <QStringList>

namespace Ui {
class FrameSelector;
}

// A small modal chooser of one or several entries of a text list: frames of a stack, columns
// of a CSV file, traces of a recording. Callers set the title when they need another one,
// call setMultipleSelection and setItems, run exec, and on QDialog::Accepted read selectedRow
// (single selection; -1 when nothing was chosen) or selectedRows (ascending).
//
// The form also carries a baseline (F0) choice and a time range; they are hidden and stay so.
class FrameSelector : public QDialog
{
    Q_OBJECT

public:
    explicit FrameSelector(QWidget* parent = nullptr);
    ~FrameSelector() override;

    // Fills the list, leaving out the entries "" and "\n"; the first entry becomes current.
    void setItems(const QStringList& items);
    // Extended selection (Ctrl and Shift clicks) when true, single selection when false.
    void setMultipleSelection(bool multiple);

    // Asks which of a CSV file's columns to import: the named ones after the axis column 0
    // are offered, and the chosen ones come back as column indices (an unnamed column never
    // shifts the ones after it). Empty when the user cancels or chooses none.
    static QList<int> chooseCsvColumns(const QStringList& headers, QWidget* parent);

    int selectedRow() const;
    QList<int> selectedRows() const;
    // The name the trace analyzers use for selectedRows.
    QList<int> selectedFrames() const { return selectedRows(); }

signals:
    // Declared for callers that listen for a choice; the dialog itself hands its result
    // through the getters.
    void selectedItemsDone(QList<int> items);
    void selectedItemsDone(int idx);

private slots:
    void accept() override;
    void calMethodChanged(int idx);

private:
    void guardRangeMin();
    void guardRangeMax();

    Ui::FrameSelector* ui;
    bool multipleSelection = false;
    QList<int> selection;
};
