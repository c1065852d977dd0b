// Where the running application object is not a System, a Variable works on its own and
// registers nowhere.
#include "System.h"
#include "Variable.h"

#include "support/TestMain.h"

#include <QGuiApplication>
#include <QSignalSpy>

namespace {

using kvgui::Variable;

TEST(PlainApplicationTest, VariableWorksWithoutRegistry)
{
    EXPECT_EQ(dynamic_cast<kvgui::System *>(QCoreApplication::instance()), nullptr);
    auto *variable = new Variable;
    QSignalSpy values(variable, &Variable::valueChanged);
    variable->setName("a");
    variable->setValue(1, true);
    EXPECT_EQ(variable->name(), "a");
    EXPECT_EQ(variable->value(), QVariant(1));
    EXPECT_EQ(variable->state(), Variable::STATE_DIRTY);
    EXPECT_EQ(values.size(), 1);
    delete variable;
}

} // namespace

KVGUI_TEST_MAIN(QGuiApplication)
