#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// What goes wrong with one endpoint's replies. Built from a JSON object of
// the control API:
//   {"delayMs": 500, "error": true, "code": 3, "message": "busy", "status": 500,
//    "wrongTypes": true, "nonJson": true, "body": "raw", "contentType": "text/plain",
//    "times": 2}
// Every member is optional. "times" limits the fault to the next N requests
// of the endpoint; without it the fault stays until it is cleared.
struct EndpointFault
{
    int delayMs = 0;
    bool error = false;       // answer an error in the endpoint's reply convention
    QJsonValue code;          // error code to put in that reply (number or text)
    QString message;          // error message to put in that reply
    int status = 0;           // HTTP status of the reply (0: the endpoint's own)
    bool wrongTypes = false;  // success reply whose members have the wrong JSON types
    bool nonJson = false;     // a body that is not JSON
    bool hasBody = false;     // a raw body replacing the reply
    QByteArray body;
    QString contentType;
    int times = -1;           // requests left (-1: no limit)

    // True when the request is answered by the fault instead of being served.
    bool replacesReply() const { return error || nonJson || hasBody; }
    bool isEmpty() const;

    static bool fromJson(const QJsonObject &o, EndpointFault *out, QString *error);
    QJsonObject toJson() const;
};
