// The client's own CPU time for a get cycle of many described variables against the stand-in
// kv-server on loopback: the request, the reply's parsing and conversion, and the delivery of
// every value through Storage to its Variable element. The server's time is not counted: it is
// another process.
//
//   connection_bench [variables (10000)] [measured cycles (20)]
#include "kvgui/Connection.h"
#include "kvgui/Storage.h"
#include "kvgui/System.h"
#include "kvgui/Variable.h"

#include "KvServerSim.h"

#include "common/Log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest/QTest>

#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

double processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval &t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

QVariant expectedValue(int i)
{
    return i % 2 ? QVariant(i * 7) : QVariant(QString::number(i * 7));
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int cycles = argc > 2 ? std::atoi(argv[2]) : 20;
    kvgui::System system(argc, argv);
    common::Log::setLevel(common::LogLevel::Warning);

    QJsonArray table;
    for (int i = 0; i < count; ++i) {
        table.append(QJsonObject{{"name", QStringLiteral("plant.line%1.sensor%2").arg(i % 100).arg(i)},
                                 {"type", i % 2 ? "T_INT" : "T_STRING"},
                                 {"value", QString::number(i * 7)}});
    }
    kvtest::KvServerSim server(
        QJsonDocument(QJsonObject{{"variables", table}}).toJson(QJsonDocument::Compact).toStdString());

    const QSharedPointer<kvgui::Storage> storage = system.storage();
    auto connection = std::make_unique<kvgui::Connection>(
        "127.0.0.1", QString::fromStdString(server.port()), 10000, 0, "", "", "", "", "", 0, "", "");
    QObject::connect(storage.data(), &kvgui::Storage::createdVariable, connection.get(),
                     &kvgui::Connection::addedVariable);
    QObject::connect(storage.data(), &kvgui::Storage::deletedVariable, connection.get(),
                     &kvgui::Connection::removedVariable);
    QObject::connect(connection.get(), &kvgui::Connection::variableReceived, storage.data(),
                     &kvgui::Storage::onReceivedVariable);

    int delivered = 0;
    QObject::connect(connection.get(), &kvgui::Connection::variableReceived,
                     [&delivered] { ++delivered; });
    std::vector<int> deliveredPerCycle;
    std::vector<double> processMarks;
    std::vector<double> guiMarks;
    QObject::connect(connection.get(), &kvgui::Connection::communicationStatus,
                     [&](kvgui::Connection::Operation op, bool success) {
                         if (op != kvgui::Connection::OPERATION_GET)
                             return;
                         if (!success) {
                             std::fprintf(stderr, "a get exchange failed\n");
                             std::exit(3);
                         }
                         deliveredPerCycle.push_back(delivered);
                         delivered = 0;
                         processMarks.push_back(processCpuMs());
                         guiMarks.push_back(threadCpuMs());
                     });

    std::vector<std::unique_ptr<kvgui::Variable>> elements;
    elements.reserve(count);
    for (int i = 0; i < count; ++i) {
        elements.push_back(std::make_unique<kvgui::Variable>());
        elements.back()->setName(QStringLiteral("plant.line%1.sensor%2").arg(i % 100).arg(i));
    }
    connection->start();

    // The first cycle describes everything; the measured ones only read.
    const int wanted = cycles + 2;
    if (!QTest::qWaitFor([&] { return int(processMarks.size()) >= wanted; }, 600000)) {
        std::fprintf(stderr, "the cycles did not complete\n");
        return 3;
    }
    connection.reset();

    bool allDelivered = true;
    for (int c = 2; c < wanted; ++c)
        allDelivered &= deliveredPerCycle[c] == count;
    for (int i = 0; i < count; ++i) {
        allDelivered &= elements[i]->value() == expectedValue(i) &&
                        elements[i]->state() == kvgui::Variable::STATE_SYNCHRONIZED;
    }
    const double processMs = (processMarks[wanted - 1] - processMarks[1]) / cycles;
    const double guiMs = (guiMarks[wanted - 1] - guiMarks[1]) / cycles;
    std::printf("get cycle of %d described variables, %d cycles measured\n", count, cycles);
    std::printf("client CPU per cycle: %.2f ms (GUI thread %.2f ms, worker and rest %.2f ms)\n",
                processMs, guiMs, processMs - guiMs);
    std::printf("every value delivered: %s\n", allDelivered ? "yes" : "NO");
    return allDelivered ? 0 : 1;
}
