// Where the running application object is not a System, a Variable works on its own and
// registers nowhere.
#include "TestSupport.h"

#include "kvgui/System.h"
#include "kvgui/Variable.h"

#include <QSignalSpy>

#include <memory>

class PlainApplicationTest : public QObject {
    Q_OBJECT

private slots:
    void variableWorksWithoutRegistry()
    {
        QVERIFY(!dynamic_cast<kvgui::System *>(QCoreApplication::instance()));
        auto variable = std::make_unique<kvgui::Variable>();
        QSignalSpy values(variable.get(), &kvgui::Variable::valueChanged);
        variable->setName("a");
        variable->setValue(1, true);
        QCOMPARE(variable->name(), QString("a"));
        QCOMPARE(variable->value(), QVariant(1));
        QCOMPARE(variable->state(), kvgui::Variable::STATE_DIRTY);
        QCOMPARE(values.count(), 1);
        variable.reset();
    }
};

KVGUI_TEST_MAIN(PlainApplicationTest)
#include "plain_application_test.moc"
