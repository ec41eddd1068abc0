#pragma once

#include <QDialog>
#include <QList>
#include <QStringList>

class QDialogButtonBox;
class QListWidget;
class QVBoxLayout;

// A small modal list from which the user picks one entry or several: frames of a stack,
// columns of a CSV file, traces of a recording. Use: setMultipleSelection, setItems, exec,
// and on acceptance selectedRow or selectedRows.
class FrameSelector : public QDialog
{
    Q_OBJECT

public:
    explicit FrameSelector(QWidget* parent = nullptr);
    ~FrameSelector() override;

    // Lists every text that is neither empty nor "\n", in order; the first row is current.
    void setItems(const QStringList& items);
    void setMultipleSelection(bool multiple);
    // The first chosen row; -1 when the dialog was accepted with nothing selected.
    int selectedRow() const { return mSelection.isEmpty() ? -1 : mSelection.first(); }
    // The chosen rows, ascending.
    QList<int> selectedRows() const { return mSelection; }
    QListWidget* list() const { return list_Frames; }

signals:
    void selectedItemsDone(QList<int> items);
    void selectedItemsDone(int idx);

public slots:
    void accept() override;

private:
    QVBoxLayout* verticalLayout = nullptr;
    QListWidget* list_Frames = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
    bool mMultipleSelection = false;
    QList<int> mSelection;
};
