#pragma once
// The QML element bound to one server variable by name.
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QVariant>

namespace kvgui {

class Storage;

/// Holds the last known value of one server variable and whether it came from the server or
/// from the user. It registers with the application's Storage once it has a name; a value
/// written through the property is the user's and goes to the server.
class Variable : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
public:
    enum State {
        STATE_EMPTY = 0,        ///< nothing was set yet
        STATE_DIRTY = 1,        ///< written by the user, not yet confirmed by the server
        STATE_SYNCHRONIZED = 2, ///< the last value came from the server
    };
    Q_ENUM(State)

    explicit Variable(QObject *parent = nullptr);
    ~Variable() override;

    QVariant value() const { return m_value; }
    QString name() const { return m_name; }
    State state() const { return m_state; }

    /// Sets the name once; later names and an empty name are ignored.
    void setName(const QString &name);
    /// Takes a value from the user (fromUser true: the property's write) or from the server.
    void setValue(const QVariant &value, bool fromUser = true);

signals:
    void valueChanged(const QVariant &value);
    void stateChanged(kvgui::Variable::State value);

private:
    static QSharedPointer<Storage> storage();

    QString m_name;
    QVariant m_value;
    State m_state = STATE_EMPTY;
};

} // namespace kvgui
