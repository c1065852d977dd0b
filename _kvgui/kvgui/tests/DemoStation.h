#pragma once
// The stand-in kv-server's demonstration table as the tests of the running demonstration
// project serve it, and the way they change what the pump station shows.
#include "common/network/TcpClient.h"
#include "kvprotocol/Message.h"
#include "kvprotocol/Transmission.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QTest>

#include <string>

namespace kvgui::testing {

/// The table of the file (tools/kvserver_sim/demo_table.json) with every variable writable, so
/// that a test can stand for the server's own logic (another client of the server) and change
/// what the pump station shows; empty when the file does not read.
inline QJsonObject writableDemoTable(const QString &tableFile)
{
    QFile file(tableFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QJsonObject table = QJsonDocument::fromJson(file.readAll()).object();
    QJsonArray variables;
    for (const QJsonValue entry : table.value("variables").toArray()) {
        QJsonObject variable = entry.toObject();
        variable["wr"] = 1;
        variables.append(variable);
    }
    table["variables"] = variables;
    return table;
}

/// Copies the demonstration project's files (its pages, scripts and qmldir, below source) into
/// target as a project package leaves them; false when one could not be copied.
inline bool copyDemoProject(const QString &source, const QString &target)
{
    QDirIterator files(source, {"*.qml", "*.js", "qmldir"}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        const QString copy = target + "/" + QDir(source).relativeFilePath(file);
        QFile::remove(copy);
        if (!QDir().mkpath(QFileInfo(copy).path()) || !QFile::copy(file, copy))
            return false;
    }
    return true;
}

/// Writes the assignments ("name=value;...") as a second client of the server on port does,
/// without credentials; fails the test when the server refuses them.
inline void serverSets(const std::string &port, const QString &assignments)
{
    common::network::TcpClient client("127.0.0.1", port, 2000);
    const kvprotocol::Message reply =
        kvprotocol::transmit(client, kvprotocol::Message("set(" + assignments.toStdString() + ")"), false);
    QVERIFY2(reply.toString().find("error") == std::string::npos, reply.toString().c_str());
}

} // namespace kvgui::testing
