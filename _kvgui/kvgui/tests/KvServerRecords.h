#pragma once
// The stand-in kv-server's variable tables and recorded requests in Qt terms, for the tests of
// the server connection.
#include "KvServerSim.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace kvgui::testing {

/// One request as the server decoded it.
struct Request {
    QString message;
    QString fault; ///< the fault applied to its reply ("none" for a correct one)
    QStringList commandNames;
    /// Per command: its name and its expressions as "l-value" or "l-value=r-value" (unescaped).
    QList<QPair<QString, QStringList>> commands;

    /// The expressions of the first command of that name.
    QStringList expressions(const QString &command) const
    {
        for (const auto &[name, expressions] : commands) {
            if (name == command)
                return expressions;
        }
        return {};
    }
    bool has(const QString &command) const { return commandNames.contains(command); }
};

inline std::vector<Request> requests(const kvtest::KvServerSim &server)
{
    std::vector<Request> result;
    for (const boost::property_tree::ptree &record : server.records()) {
        Request request;
        request.message = QString::fromStdString(record.get<std::string>("message", ""));
        request.fault = QString::fromStdString(record.get<std::string>("fault", ""));
        if (const auto commands = record.get_child_optional("commands")) {
            for (const auto &command : *commands) {
                const QString name = QString::fromStdString(command.second.get<std::string>("name", ""));
                QStringList expressions;
                if (const auto list = command.second.get_child_optional("expressions")) {
                    for (const auto &expression : *list) {
                        QString text = QString::fromStdString(expression.second.get<std::string>("lvalue", ""));
                        if (const auto rvalue = expression.second.get_optional<std::string>("rvalue"))
                            text += '=' + QString::fromStdString(*rvalue);
                        expressions << text;
                    }
                }
                request.commandNames << name;
                request.commands.append({name, expressions});
            }
        }
        result.push_back(std::move(request));
    }
    return result;
}

/// A table entry of the server: name, type and value text, plus further keys.
inline QJsonObject variable(const QString &name, const QString &type, const QJsonValue &value,
                            const QJsonObject &extra = {})
{
    QJsonObject entry = extra;
    entry[QStringLiteral("name")] = name;
    entry[QStringLiteral("type")] = type;
    entry[QStringLiteral("value")] = value;
    return entry;
}

/// The server's table: the variables plus further keys ("users", "anonymous").
inline std::string table(const QJsonArray &variables, QJsonObject rest = {})
{
    rest[QStringLiteral("variables")] = variables;
    return QJsonDocument(rest).toJson(QJsonDocument::Compact).toStdString();
}

/// The control settings as the server reads them.
inline std::string control(const QJsonObject &settings)
{
    return QJsonDocument(settings).toJson(QJsonDocument::Compact).toStdString();
}

} // namespace kvgui::testing
