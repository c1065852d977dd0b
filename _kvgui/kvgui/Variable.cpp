#include "kvgui/Variable.h"

#include "kvgui/Storage.h"
#include "kvgui/System.h"

#include <QCoreApplication>
#include <QDebug>

namespace kvgui {

Variable::Variable(QObject *parent) : QObject(parent)
{
    qDebug() << this;
}

Variable::~Variable()
{
    qDebug() << this;
    if (const QSharedPointer<Storage> registry = storage())
        registry->removeVariable(this);
}

QSharedPointer<Storage> Variable::storage()
{
    if (auto *system = dynamic_cast<System *>(QCoreApplication::instance()))
        return system->storage();
    return {};
}

void Variable::setName(const QString &name)
{
    qDebug().nospace() << this << ": " << name;
    if (!m_name.isEmpty() || name.isEmpty())
        return;
    m_name = name;
    if (const QSharedPointer<Storage> registry = storage())
        registry->addVariable(this);
}

void Variable::setValue(const QVariant &value, bool fromUser)
{
    if (value != m_value) {
        m_value = value;
        emit valueChanged(m_value);
        if (fromUser && m_value.isValid()) {
            if (const QSharedPointer<Storage> registry = storage())
                registry->notifyVariableChanged(this);
        }
    }
    const State newState = fromUser ? STATE_DIRTY : STATE_SYNCHRONIZED;
    if (newState != m_state) {
        m_state = newState;
        emit stateChanged(m_state);
    }
}

} // namespace kvgui
