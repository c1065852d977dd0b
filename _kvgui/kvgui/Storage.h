#pragma once
// The registry of every living Variable element and the bridge to the server connection.
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>
#include <QVariant>

namespace kvgui {

class Variable;

/// Announces the names of the Variable elements as they appear and disappear, forwards the
/// values that the user writes, and hands every value read from the server to each element
/// of that name. Lives in the GUI thread; the elements belong to the QML engine.
class Storage : public QObject {
    Q_OBJECT
public:
    /// One value read from the server, for the elements of that name.
    struct ReceivedValue {
        QString name;
        QVariant value;
    };
    using ReceivedValues = QList<ReceivedValue>;

    explicit Storage(QObject *parent = nullptr);

    /// Called by a Variable once it has its name.
    void addVariable(Variable *variable);
    /// Called by a Variable when it goes; emits deletedVariable even for an unnamed one.
    void removeVariable(Variable *variable);
    /// Called by a Variable when the user wrote a valid value to it.
    void notifyVariableChanged(Variable *variable);

    /// The name of every registered element, once per element: a new connection counts the
    /// elements that are still alive, so that their removal later stays balanced.
    QStringList registeredNames() const;

signals:
    void createdVariable(const QString &name);
    void deletedVariable(const QString &name);
    void changedVariable(const QString &name, const QVariant &value);

public slots:
    /// Sets the value, as coming from the server, on every element of that name. A value
    /// changed there may make a handler write another element: a value received with these
    /// for a name written so was read before the write and is not set (the written one stays
    /// shown, and unconfirmed, until the server's next value for it).
    void onReceivedVariable(const QString &name, const QVariant &value);
    /// The same for each value in turn: a slice of a reply in one call.
    void onReceivedValues(const kvgui::Storage::ReceivedValues &values);

private:
    /// Marks the time in which received values are being set.
    class Delivery;
    void setReceived(const QString &name, const QVariant &value);
    bool writtenWhileDelivering(const QString &name) const
    {
        return !writtenNames.isEmpty() && writtenNames.contains(name);
    }

    /// Deliveries under way (a handler may deliver again, from a nested event loop).
    int deliveries = 0;
    /// The names that the user wrote while values are being set; emptied when the last
    /// delivery ends.
    QSet<QString> writtenNames;

    // The elements by name, each list in registration order: a server value is looked up
    // once instead of comparing every element's name. A name has one element as a rule,
    // held in place.
    QHash<QString, QVarLengthArray<Variable *, 1>> variables;
};

} // namespace kvgui
