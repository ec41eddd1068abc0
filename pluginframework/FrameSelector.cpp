#include "pluginframework/FrameSelector.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QVBoxLayout>

#include <algorithm>

FrameSelector::FrameSelector(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrameSelector"));
    setWindowModality(Qt::WindowModal);
    resize(283, 275);
    verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    list_Frames = new QListWidget(this);
    list_Frames->setObjectName(QStringLiteral("list_Frames"));
    const QString help = tr("You can select multiple elements by holding CTRL + Click or SHIFT + Click ");
    list_Frames->setToolTip(help);
    list_Frames->setWhatsThis(help);
    list_Frames->setSelectionMode(QAbstractItemView::ExtendedSelection);
    verticalLayout->addWidget(list_Frames);
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    verticalLayout->addWidget(buttonBox);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &FrameSelector::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &FrameSelector::reject);
    setWindowTitle(tr("Choose frame(s)"));
}

FrameSelector::~FrameSelector() = default;

void FrameSelector::setItems(const QStringList& items)
{
    list_Frames->clear();
    for (const QString& item : items) {
        if (!item.isEmpty() && item != QLatin1String("\n"))
            list_Frames->addItem(item);
    }
    if (!items.isEmpty() && list_Frames->count() > 0)
        list_Frames->setCurrentRow(0);
}

void FrameSelector::setMultipleSelection(bool multiple)
{
    mMultipleSelection = multiple;
    list_Frames->setSelectionMode(multiple ? QAbstractItemView::ExtendedSelection
                                           : QAbstractItemView::SingleSelection);
}

void FrameSelector::accept()
{
    QList<int> rows;
    for (QListWidgetItem* item : list_Frames->selectedItems())
        rows.append(list_Frames->row(item));
    std::sort(rows.begin(), rows.end());
    if (mMultipleSelection)
        mSelection = rows;
    else
        mSelection.append(rows.isEmpty() ? -1 : rows.first());
    QDialog::accept();
}
