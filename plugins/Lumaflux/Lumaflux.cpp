#include "plugins/Lumaflux/Lumaflux.h"

#include "common/constants/ProcessingConstants.h"
#include "plugins/Lumaflux/dfoverf/TracesDfOverFOperation.h"

#include <QIcon>
#include <QToolButton>

Lumaflux::Lumaflux(QObject* parent) : ButtonFactory(parent) {}

Lumaflux::~Lumaflux() = default;

QList<QToolButton*> Lumaflux::buttons()
{
    QToolButton* button =
        createButton(dfOverFButtonText, QIcon(QStringLiteral(":/images/images/icon_df.png")), this,
                     tr("<b>%1</b> turns the chosen traces into their change from a baseline F0, as a fraction of "
                        "F0; the form sets how F0 is found.")
                         .arg(dfOverFButtonText));
    button->setStyleSheet(buttonStyleSheet);
    return {button};
}

QSharedPointer<Operation> Lumaflux::createOperation(QString name)
{
    if (name == dfOverFButtonText)
        return QSharedPointer<Operation>(new TracesDfOverFOperation);
    return {};
}
