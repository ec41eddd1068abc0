#pragma once

#include <QList>
#include <QObject>
#include <QVector>

#include "devices/AbstractOptogenChannelController.h"

// The box's messages a channel controller was handed since the log was made, oldest first.
class ReplyLog : public QObject
{
public:
    explicit ReplyLog(AbstractOptogenChannelController* controller)
    {
        connect(controller, &AbstractOptogenChannelController::replyReceived, this,
                [this](const QVector<quint8>& message) { messages << message; });
    }

    QList<QVector<quint8>> messages;
};
