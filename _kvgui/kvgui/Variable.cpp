#include "kvgui/Variable.h"

#include "kvgui/Storage.h"
#include "kvgui/System.h"

#include "common/Log.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLoggingCategory>

namespace kvgui {

namespace {

/// Whether a Qt debug line would reach anyone: Qt formats a qDebug() line whatever happens to
/// it afterwards, and the application's message handler hands it to the common log at Debug.
bool debugLinesShown()
{
    return QLoggingCategory::defaultCategory()->isDebugEnabled() &&
           common::Log::getLevel() <= common::LogLevel::Debug;
}

/// QVariant equality, without its general comparison for the types that the server's values
/// have when both sides hold the same one.
template <typename T>
bool sameAs(const QVariant &a, const QVariant &b)
{
    return *static_cast<const T *>(a.constData()) == *static_cast<const T *>(b.constData());
}

bool sameValue(const QVariant &a, const QVariant &b)
{
    if (a.metaType() == b.metaType()) {
        switch (a.typeId()) {
        case QMetaType::Int:
            return sameAs<int>(a, b);
        case QMetaType::UInt:
            return sameAs<uint>(a, b);
        case QMetaType::LongLong:
            return sameAs<qlonglong>(a, b);
        case QMetaType::ULongLong:
            return sameAs<qulonglong>(a, b);
        case QMetaType::QString:
            return sameAs<QString>(a, b);
        default:
            break;
        }
    }
    return a == b;
}

} // namespace

Variable::Variable(QObject *parent) : QObject(parent)
{
    if (debugLinesShown())
        qDebug() << this;
}

Variable::~Variable()
{
    if (debugLinesShown())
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
    if (debugLinesShown())
        qDebug().nospace() << this << ": " << name;
    if (!m_name.isEmpty() || name.isEmpty())
        return;
    m_name = name;
    if (const QSharedPointer<Storage> registry = storage())
        registry->addVariable(this);
}

void Variable::setValue(const QVariant &value, bool fromUser)
{
    if (!sameValue(value, m_value)) {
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
