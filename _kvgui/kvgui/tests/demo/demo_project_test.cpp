// The demonstration project's pages, run against the test stand-in of the application's QML
// modules: they load without a QML warning, navigate, follow their variables, write only what
// the user asks for, and are saved as screenshots.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

// Readable QString values in failure messages.
void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

const QString qmlDir = QStringLiteral(DEMO_QML_DIR);
const QString shotDir = QStringLiteral(DEMO_SHOT_DIR);

const QStringList projectVariables = {
    "kvmanager.dt.second", "kvmanager.dt.minute", "kvmanager.dt.hour",
    "Simulation.Pump.demand.out.value", "Simulation.Pump.enabled", "Simulation.Pump.hysteresis",
    "Simulation.Pump.inertia", "Simulation.Pump.out.value", "Simulation.Pump.out.max",
    "Simulation.Pump.out.min", "Simulation.Pump.resistance", "Simulation.Pump.src.active",
    "Simulation.Pump.src.power"};

QStringList& qtProblems() {
  static QStringList problems;
  return problems;
}

// Every warning, critical or fatal message of Qt (QML errors included) fails the test.
void collectProblems(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtDebugMsg && type != QtInfoMsg) {
    qtProblems() << message;
  }
}

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
      qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toLocal8Bit());
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    app = std::make_unique<QGuiApplication>(argc, argv);
    QDir().mkpath(shotDir);
  }
  void TearDown() override { app.reset(); }

 private:
  QTemporaryDir runtimeDir;
  int argc = 1;
  char name[32] = "demo_project_test";
  char* argv[2] = {name, nullptr};
  std::unique_ptr<QGuiApplication> app;
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

class DemoProject : public ::testing::Test {
 protected:
  void SetUp() override {
    qtProblems().clear();
    qInstallMessageHandler(collectProblems);
    view = std::make_unique<QQuickView>();
    view->engine()->addImportPath(QStringLiteral(DEMO_STUB_DIR));
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->resize(800, 600);
    view->setSource(QUrl::fromLocalFile(qmlDir + "/main.qml"));
    ASSERT_EQ(view->status(), QQuickView::Ready) << problems();
    view->show();
    view->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    settle();
    ASSERT_EQ(pageFile(), "mainPage.qml");
  }

  void TearDown() override {
    view.reset();
    qInstallMessageHandler(nullptr);
    EXPECT_TRUE(qtProblems().isEmpty()) << problems();
  }

  static std::string problems() { return qtProblems().join('\n').toStdString(); }

  // Lets queued calls (the stand-in server's answers) and the scene graph run.
  static void settle() {
    QCoreApplication::processEvents();
    QTest::qWait(20);
  }

  QObject* root() const { return view->rootObject(); }
  QQuickItem* page() const { return root()->findChild<QQuickItem*>("pageLoader")->property("item").value<QQuickItem*>(); }

  QString pageFile() const {
    return root()->findChild<QObject*>("pageLoader")->property("source").toUrl().fileName();
  }

  // Evaluates JavaScript in the scope of `scope` (by default the main page), failing on errors.
  QVariant eval(const QString& script, QObject* scope = nullptr) const {
    scope = scope ? scope : root();
    QQmlExpression expression(qmlContext(scope), scope, script);
    const QVariant result = expression.evaluate();
    EXPECT_FALSE(expression.hasError()) << script.toStdString() << ": "
                                        << expression.error().toString().toStdString();
    return result;
  }

  QString json(const QString& script, QObject* scope = nullptr) const {
    return eval("JSON.stringify(" + script + ")", scope).toString();
  }

  // A value of the stand-in server, delivered to every Variable of that name.
  void serve(const QString& name, const QVariant& value) const {
    eval(QString("StubStorage.deliver(\"%1\", %2)").arg(name, value.toString()));
  }

  QQuickItem* item(const char* objectName) const {
    auto* found = root()->findChild<QQuickItem*>(objectName);
    EXPECT_NE(found, nullptr) << objectName;
    return found;
  }

  void click(const char* objectName) const {
    QQuickItem* target = item(objectName);
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(target->isVisible() && target->isEnabled()) << objectName;
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, centre.toPoint());
    settle();
  }

  void type(const char* keys) const {
    for (const char* key = keys; *key; ++key) {
      QTest::keyClick(view.get(), *key);
    }
  }

  void open(const char* menuButton, const QString& file) const {
    click(menuButton);
    ASSERT_EQ(pageFile(), file);
  }

  // Saves the window under <build>/screenshots/demo and checks that it shows more than a plain area.
  void shot(const QString& name) const {
    const QImage image = view->grabWindow();
    ASSERT_FALSE(image.isNull()) << name.toStdString();
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7) {
      for (int x = 0; x < image.width(); x += 7) {
        colours.insert(image.pixel(x, y));
      }
    }
    EXPECT_GT(colours.size(), 20) << name.toStdString() << " looks empty";
    EXPECT_TRUE(image.save(shotDir + "/" + name + ".png")) << name.toStdString();
  }

  QString text(const char* objectName) const { return item(objectName)->property("text").toString(); }

  // Two minutes of a pump that fills its tank, rests and starts again.
  void feedHistories() const {
    double output = 0;
    for (int second = 0; second < 120; ++second) {
      const bool active = second < 55 || second >= 85;
      output += ((active ? 65.0 : 0.0) - output) / 12.0;
      eval(QString("outputHistory.newValue(%1); sourceHistory.newValue(%2)")
               .arg(std::round(output)).arg(active ? 1 : 0));
    }
  }

  std::unique_ptr<QQuickView> view;
};

TEST_F(DemoProject, MenuOpensEveryPageAndBackReturnsToIt) {
  feedHistories();
  shot("mainPage");
  const struct {
    const char* button;
    QString file;
  } cases[] = {
      {"profileButton", "profilePage.qml"},
      {"statisticsButton", "statisticsPage.qml"},
      {"visualizationButton", "logicVisualizationPage.qml"},
      {"chartsButton", "logicChartsPage.qml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    open(c.button, c.file);
    shot(QFileInfo(c.file).baseName());
    click("backButton");
    EXPECT_EQ(pageFile(), "mainPage.qml");
  }
}

TEST_F(DemoProject, SettingsButtonsPushTheBuiltInPagesWithoutUndo) {
  const struct {
    const char* button;
    const char* url;
  } cases[] = {
      {"languageButton", "qrc:///KvGUI/LanguageSettingsWizardPage.qml"},
      {"profilesButton", "qrc:///KvGUI/ProfilesManagementWizardPage.qml"},
      {"projectUpdateButton", "qrc:///KvGUI/CurrentProfileProjectUpdateWizardPage.qml"},
      {"applicationSettingsButton", "qrc:///KvGUI/AppSettingsWizardPage.qml"},
      {"authorizationButton", "qrc:///KvGUI/CurrentProfileAuthorizationWizardPage.qml"},
      {"profileSettingsButton", "qrc:///KvGUI/CurrentProfileManualConfigWizardPage.qml"},
  };
  int pushes = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    click(c.button);
    ASSERT_EQ(eval("UndoManager.pushes.length").toInt(), ++pushes);
    EXPECT_EQ(json("UndoManager.pushes[UndoManager.pushes.length - 1]"),
              QString(R"({"url":"%1","undoFun":null,"undoFunCtx":null})").arg(c.url));
  }
}

TEST_F(DemoProject, LoadingTheProjectWritesNothingToTheServer) {
  QStringList expected = projectVariables;
  expected.sort();
  QStringList names = eval("StubStorage.names()").toStringList();
  names.sort();
  EXPECT_EQ(names, expected);

  QQmlComponent global(view->engine(), QUrl::fromLocalFile(qmlDir + "/global.qml"));
  std::unique_ptr<QObject> globalObject(global.create());
  ASSERT_NE(qobject_cast<QQuickItem*>(globalObject.get()), nullptr) << problems();
  settle();
  names = eval("StubStorage.names()").toStringList();
  names.sort();
  QStringList twice = expected + expected;
  twice.sort();
  EXPECT_EQ(names, twice) << "main.qml and global.qml hold the same variables";
  EXPECT_EQ(json("StubStorage.writes"), "[]");
  EXPECT_EQ(eval("pumpOutValue.value").toInt(), 58) << "the server's values arrive";

  // The stand-in sees a starting value given after the name, so the check above can fail.
  const struct {
    const char* declaration;
    const char* writes;
  } declarations[] = {
      {R"(Variable { value: 0; Component.onCompleted: name = "probe" })", "[]"},
      {R"(Variable { name: "probe"; Component.onCompleted: value = 0 })", R"([{"name":"probe","value":0}])"},
  };
  for (const auto& d : declarations) {
    SCOPED_TRACE(d.declaration);
    eval("StubStorage.writes = []");
    QQmlComponent probe(view->engine());
    probe.setData(QByteArray("import QtQml\nimport KvGUI\n") + d.declaration, QUrl::fromLocalFile(qmlDir + "/probe.qml"));
    std::unique_ptr<QObject> object(probe.create());
    ASSERT_NE(object, nullptr) << probe.errorString().toStdString();
    EXPECT_EQ(json("StubStorage.writes"), d.writes);
  }
}

TEST_F(DemoProject, ChangeWritesTheTypedSourcePowerAsAnInteger) {
  open("visualizationButton", "logicVisualizationPage.qml");
  QQuickItem* field = item("powerField");
  serve("Simulation.Pump.src.power", 90);
  EXPECT_EQ(field->property("text").toString(), "90") << "the field shows the server's value";

  const struct {
    const char* typed;
    const char* writes;
    const char* shown;
  } cases[] = {
      {"55", R"([{"name":"Simulation.Pump.src.power","value":55}])", "55"},
      {"007", R"([{"name":"Simulation.Pump.src.power","value":7}])", "7"},
      {"-", "[]", "-"},
      {"abc", "[]", ""},
      {"", "[]", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    eval("StubStorage.writes = []");
    eval("powerField.forceActiveFocus(); powerField.clear()", page());
    type(c.typed);
    click("changeButton");
    EXPECT_EQ(json("StubStorage.writes"), c.writes);
    EXPECT_EQ(field->property("text").toString(), c.shown);
  }

  // After a write the field follows the server again.
  eval("powerField.clear()", page());
  type("12");
  click("changeButton");
  serve("Simulation.Pump.src.power", 70);
  EXPECT_EQ(field->property("text").toString(), "70");
}

TEST_F(DemoProject, StatisticsFollowTheConnectionState) {
  open("statisticsButton", "statisticsPage.qml");
  const QString blue = "#3399ff", green = "#33dd33", red = "#ff3333";
  const struct {
    const char* state;  // assignments to KvGUI
    QString status, statusColour, alarm, alarmColour, lastSuccess, lastError, authorization,
        authorizationColour, canRead, canWrite;
  } cases[] = {
      {"lastCommunicationStatus = 0; communicationAlarm = false; authorized = 2; canRead = 2; canWrite = 2;"
       "lastCommunicationSuccessDT = new Date(NaN); lastCommunicationErrorDT = new Date(NaN)",
       "Not Read", blue, "No", green, "", "", "Not Known", blue, "Yes", "Yes"},
      {"lastCommunicationStatus = 1; authorized = 1; canRead = 1; canWrite = 0;"
       "lastCommunicationSuccessDT = new Date(2024, 0, 2, 3, 4, 5)",
       "OK", green, "No", green, "2024-01-02 03:04:05", "", "Access Granted", green, "Yes", "No"},
      {"lastCommunicationStatus = 2; communicationAlarm = true; authorized = 0; canRead = 0; canWrite = 0;"
       "lastCommunicationErrorDT = new Date(2024, 11, 31, 23, 59, 58)",
       "Error", red, "Yes", red, "2024-01-02 03:04:05", "2024-12-31 23:59:58", "Access Denied", red, "No",
       "No"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    eval(QString(c.state).replace(QRegularExpression("(\\w+ =)"), "KvGUI.\\1"));
    settle();
    EXPECT_EQ(text("communicationStatus"), c.status);
    EXPECT_EQ(item("communicationStatus")->property("color").value<QColor>().name(), c.statusColour);
    EXPECT_EQ(text("communicationAlarm"), c.alarm);
    EXPECT_EQ(item("communicationAlarm")->property("color").value<QColor>().name(), c.alarmColour);
    EXPECT_EQ(text("lastSuccess"), c.lastSuccess);
    EXPECT_EQ(text("lastError"), c.lastError);
    EXPECT_EQ(text("authorization"), c.authorization);
    EXPECT_EQ(item("authorization")->property("color").value<QColor>().name(), c.authorizationColour);
    EXPECT_EQ(text("canRead"), c.canRead);
    EXPECT_EQ(text("canWrite"), c.canWrite);
  }
  eval("KvGUI.numberOfCommunicationSuccesses = 0; KvGUI.numberOfCommunicationErrors = 17");
  EXPECT_EQ(text("successes"), "0");
  EXPECT_EQ(text("errors"), "17");
  shot("statisticsPage-unreachable");
}

TEST_F(DemoProject, ProfilePageShowsTheProjectEntryWhenThereIsOne) {
  open("profileButton", "profilePage.qml");
  EXPECT_EQ(text("profileName"), "Pump Station");
  EXPECT_EQ(text("projectName"), "Demo Project");
  const struct {
    const char* entry;
    QString version, author, creation;
  } cases[] = {
      {"ProfileConfig.projectInfo", "1.0.2.0", "Korvel", "2024-05-02 14:30:00"},
      {"({ version: \"2.1\", author: \"Ann\", creationDT: \"yesterday\" })", "2.1", "Ann", "yesterday"},
      {"null", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    eval(QString("ProfileConfig.projectInfo = %1").arg(c.entry));
    EXPECT_EQ(text("projectVersion"), c.version);
    EXPECT_EQ(text("projectAuthor"), c.author);
    EXPECT_EQ(text("projectCreationDate"), c.creation);
  }
}

TEST_F(DemoProject, StationFollowsOutputRangeAndSourceActivity) {
  open("visualizationButton", "logicVisualizationPage.qml");
  const struct {
    int value, min, max, active;
    double level;  // per mille
    const char* label;
    bool running;
  } cases[] = {
      {58, 0, 100, 1, 580, "58 %", true},
      {50, 0, 200, 2, 250, "25 %", true},
      {0, 0, 200, 0, 0, "0 %", false},
      {5, 10, 10, 0, 5000, "500 %", false},  // no range: divided by 1
      {3, 20, 10, 1, 3000, "300 %", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " in " << c.min << ".." << c.max << ", active " << c.active);
    serve("Simulation.Pump.out.min", c.min);
    serve("Simulation.Pump.out.max", c.max);
    serve("Simulation.Pump.out.value", c.value);
    serve("Simulation.Pump.src.active", c.active);
    EXPECT_DOUBLE_EQ(item("tank")->property("level").toDouble(), c.level);
    EXPECT_EQ(text("levelLabel"), c.label);
    EXPECT_LE(item("fluid")->height(), item("tank")->height()) << "the fluid stays in the tank";
    EXPECT_EQ(item("pump")->property("speed").toDouble(), c.running ? 100 : 0);
    EXPECT_EQ(item("pump")->property("turning").toBool(), c.running);
    EXPECT_EQ(item("inletPipe")->property("fluid").toBool(), c.running);
    EXPECT_EQ(item("valve")->property("open").toBool(), !c.running);
  }
}

TEST_F(DemoProject, ExhaustShowsFluidOnlyOnceTheValveHasTurnedOpen) {
  open("visualizationButton", "logicVisualizationPage.qml");
  QQuickItem* valve = item("valve");
  QQuickItem* exhaust = item("exhaustPipe");
  EXPECT_FALSE(exhaust->property("fluid").toBool());

  serve("Simulation.Pump.src.active", 0);
  EXPECT_TRUE(valve->property("open").toBool());
  EXPECT_FALSE(exhaust->property("fluid").toBool()) << "the gate is still turning";
  QTRY_VERIFY_WITH_TIMEOUT(exhaust->property("fluid").toBool(), 3000);
  shot("logicVisualizationPage-draining");

  serve("Simulation.Pump.src.active", 1);
  settle();
  EXPECT_FALSE(exhaust->property("fluid").toBool()) << "a closing valve stops the flow at once";
}

TEST_F(DemoProject, HistoryKeepsTheNewestSamples) {
  QQmlComponent component(view->engine());
  component.setData(R"(import "components"
HistoryData {
    property var seen: []
    onHistoryChanged: function (series, depth) { seen.push(series.join(",") + "/" + depth) }
})", QUrl::fromLocalFile(qmlDir + "/probe.qml"));
  std::unique_ptr<QObject> history(component.create());
  ASSERT_NE(history, nullptr) << problems();
  EXPECT_EQ(history->property("maxDepth").toInt(), 120);

  history->setProperty("maxDepth", 3);
  for (int value = 1; value <= 5; ++value) {
    eval(QString("newValue(%1)").arg(value), history.get());
  }
  EXPECT_EQ(json("seen", history.get()), R"(["1/3","1,2/3","1,2,3/3","2,3,4/3","3,4,5/3"])");

  history->setProperty("maxDepth", 2);
  eval("newValue(6)", history.get());
  EXPECT_EQ(json("dataSeries", history.get()), "[5,6]") << "a smaller depth takes effect with the next sample";

  eval("clear()", history.get());
  EXPECT_EQ(json("dataSeries", history.get()), "[]");
}

TEST_F(DemoProject, ChartsRedrawWithTheirHistories) {
  open("chartsButton", "logicChartsPage.qml");
  EXPECT_EQ(text("caption"), "Output Value: ");
  eval("outputHistory.newValue(42); sourceHistory.newValue(1)");
  const QList<QQuickItem*> captions = page()->findChildren<QQuickItem*>("caption");
  ASSERT_EQ(captions.size(), 2);
  EXPECT_EQ(captions[0]->property("text").toString(), "Output Value: 42");
  EXPECT_EQ(captions[1]->property("text").toString(), "Source Activity: 1");

  serve("Simulation.Pump.out.min", 10);
  serve("Simulation.Pump.out.max", 150);
  EXPECT_EQ(item("outputChart")->property("yMin").toDouble(), 10);
  EXPECT_EQ(item("outputChart")->property("yMax").toDouble(), 150);
  EXPECT_EQ(item("sourceChart")->property("yMax").toDouble(), 1);
}

}  // namespace
