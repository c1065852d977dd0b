/*
 * Keeps the living Variable elements by name, turns their registration and the user's writes into
 * signals for the connection, and sets each value from the server on the elements of its name. A
 * Delivery counts the deliveries under way, so setReceived() can skip a name the user wrote while
 * values were being set. The written names are forgotten only when the outermost delivery ends.
 */
#include "kvgui/Storage.h"

#include "kvgui/Variable.h"

#include <QPointer>

#include <utility>

namespace kvgui {

Storage::Storage(QObject *parent) : QObject(parent) {}

void Storage::addVariable(Variable *variable)
{
    const QString name = variable->name();
    // A further element of the same name is appended after the others, so deliveries follow
    // registration order.
    variables[name].append(variable);
    emit createdVariable(name);
}

void Storage::removeVariable(Variable *variable)
{
    const QString name = variable->name();
    const auto it = variables.find(name);
    if (it != variables.end()) {
        // removeAll drops every entry of this pointer. A name left with no elements is erased, so
        // the hash holds only names that have elements.
        it->removeAll(variable);
        if (it->isEmpty())
            variables.erase(it);
    }
    emit deletedVariable(name);
}

QStringList Storage::registeredNames() const
{
    QStringList names;
    // A name held by two elements is listed twice: {a: [x, y]} gives "a", "a".
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        for (int i = 0; i < it->size(); ++i)
            names.append(it.key());
    return names;
}

class Storage::Delivery {
public:
    explicit Delivery(Storage &storage)
        : storage(storage)
    {
        ++storage.deliveries;
    }
    ~Delivery()
    {
        // Only the outermost delivery clears the set. A nested one that ends leaves the names
        // written during the outer one in place.
        if (--storage.deliveries == 0)
            storage.writtenNames.clear();
    }
    Delivery(const Delivery &) = delete;
    Delivery &operator=(const Delivery &) = delete;

private:
    Storage &storage;
};

void Storage::notifyVariableChanged(Variable *variable)
{
    // Outside a delivery nothing is recorded, so such a write never blocks a later value from the
    // server.
    if (deliveries > 0)
        writtenNames.insert(variable->name());
    emit changedVariable(variable->name(), variable->value());
}

void Storage::onReceivedValues(const ReceivedValues &values)
{
    const Delivery delivery(*this);
    for (const ReceivedValue &received : values)
        setReceived(received.name, received.value);
}

void Storage::onReceivedVariable(const QString &name, const QVariant &value)
{
    const Delivery delivery(*this);
    setReceived(name, value);
}

void Storage::setReceived(const QString &name, const QVariant &value)
{
    // Each value is checked just before it is set: a handler of the one before may have
    // written its name.
    if (writtenWhileDelivering(name))
        return;
    const auto it = variables.constFind(name);
    if (it == variables.constEnd())
        return;
    // With the usual single element, the value is set directly, with no QPointer list.
    if (it->size() == 1) {
        it->first()->setValue(value, false);
        return;
    }
    // A value change may run bindings that create or destroy elements: deliver only to those
    // that were registered when the value arrived and still exist.
    QList<QPointer<Variable>> receivers;
    receivers.reserve(it->size());
    for (Variable *variable : *it)
        receivers.append(variable);
    for (const QPointer<Variable> &variable : std::as_const(receivers)) {
        // Checked again for each element: a handler of an earlier element may write the name. The
        // elements not yet reached then keep the written value.
        if (writtenWhileDelivering(name))
            return;
        if (variable)
            variable->setValue(value, false);
    }
}

} // namespace kvgui
