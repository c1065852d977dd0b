#pragma once
// What the tests of the pages that list discovered servers share, inside the private network
// namespace of tests/netns/run-in-netns.sh: stand-in kv-servers on every address of the
// namespace answering one discovery port, the project descriptors they announce served by
// python's http.server, and a profile whose discovery ports and credentials reach them.
#include "HttpServer.h"
#include "KvServerRecords.h"
#include "WizardHarness.h"

#include "FreePort.h"
#include "KvServerSim.h"

#include "kvgui/Apps/AppManager.h"
#include "kvgui/Config.h"
#include "kvgui/KvGUI.h"

#include <QTemporaryDir>

#include <sys/socket.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace kvgui::testing {

class DiscoveryPageHarness : public WizardHarness {
protected:
    /// The veth address from which the servers answer discovery.
    const QString lan = qEnvironmentVariable("KV_NETNS_ADDR2");
    QTemporaryDir served;
    std::unique_ptr<HttpServer> files;

    bool insideNamespace() const { return !qEnvironmentVariableIsEmpty("KV_NETNS_BCAST") && !lan.isEmpty(); }

    /// For initTestCase(), inside the namespace: python's http.server serving the folder served.
    void serveFiles()
    {
        QVERIFY(served.isValid());
        files = std::make_unique<HttpServer>(HttpServer::files(served.path()));
        QVERIFY(files->isRunning());
    }
    /// For cleanupTestCase().
    void closeAll()
    {
        closeWindow();
        removeServers();
    }
    /// For init(): an empty navigation stack in English (announced to the discovery, as the
    /// language page's saveSettings does), nothing discovered and nothing selected.
    void startAfresh()
    {
        openFirst(QUrl());
        useEnglish();
        app().config()->notifyChanges();
        apps()->clearApplications();
        manager()->selectProfile(-1);
    }
    static apps::AppManager *apps() { return app().kvGui()->appManager(); }

    /// A stand-in server on every address of the namespace answering the shared discovery
    /// port as the application name with a "kvprotocol" 1.0 service at its own port. The
    /// version matters: the list shows only applications with a "kvprotocol" 1.0 service, and
    /// the server's own default is 2, so without it only servers that announce such a service
    /// with --service would be listed.
    kvtest::KvServerSim &addServer(const std::string &uid, const std::string &name, const std::string &serverTable,
                                   const std::vector<std::string> &options = {})
    {
        std::vector<std::string> all{"--host",      "0.0.0.0", "--discovery", discoveryPort.empty() ? "0" : discoveryPort,
                                     "--app-uid",   uid,       "--app-name",  name,
                                     "--kvprotocol-version", "1.0", "--discovery-reply-source", lan.toStdString()};
        all.insert(all.end(), options.begin(), options.end());
        servers.push_back(std::make_unique<kvtest::KvServerSim>(serverTable, all));
        discoveryPort = servers.back()->discoveryPort();
        return *servers.back();
    }
    /// The discovery port that the servers added from now on answer (by default the first
    /// server picks one and the others share it).
    void useDiscoveryPort(const std::string &port) { discoveryPort = port; }
    /// Ends one server added before.
    void removeServer(const kvtest::KvServerSim &server)
    {
        servers.erase(std::remove_if(servers.begin(), servers.end(),
                                     [&server](const std::unique_ptr<kvtest::KvServerSim> &added) {
                                         return added.get() == &server;
                                     }),
                      servers.end());
    }
    void removeServers()
    {
        servers.clear();
        discoveryPort.clear();
    }

    /// The server variables a probe reads: project descriptor URLs and (when given) the WAN
    /// address; the users' table entries follow (user name to password and read right).
    static std::string serverTable(const QString &projectUrls, const QString &wanHost = {}, const QString &wanPort = {},
                                   const QJsonObject &users = {})
    {
        QJsonArray variables{variable("kvmanager.kvgui.project.url", "T_STRING", projectUrls)};
        if (!wanHost.isEmpty())
            variables.append(variable("kvmanager.wan.hostname", "T_STRING", wanHost));
        if (!wanPort.isEmpty())
            variables.append(variable("kvmanager.wan.tcp.port", "T_STRING", wanPort));
        return table(variables, {{"users", users}});
    }

    /// Points profile's discovery at the servers, with the user name and password given, and
    /// tells the discovery manager (as the authorization page does).
    void aimAtServers(profiles::ProfileConfig &profile, const QString &user = QStringLiteral("bob"),
                      const QString &password = QStringLiteral("secret"))
    {
        profile.setDiscoveryQueryPort(QString::fromStdString(discoveryPort));
        profile.setDiscoveryResponsePort(QString::number(kvtest::freePort(SOCK_DGRAM)));
        profile.setDiscoveryCommunicationTimeout(400);
        profile.setKvServerCommunicationTimeout(2000);
        profile.setKvServerUserName(user);
        profile.setKvServerPassword(password);
        profile.notifyChanges();
    }

    /// Waits until the list shows count rows, each of which the same in two looks in a row
    /// (the discovery hands over its cycles about once every one and a half seconds).
    bool waitForRows(const QString &listName, int count, int patienceMs = 60000)
    {
        QList<ShownRow> last;
        const bool settled = QTest::qWaitFor(
            [&] {
                const QList<ShownRow> shown = rows(listName);
                const bool same = shown.size() == count && shown == last;
                last = shown;
                return same;
            },
            patienceMs);
        if (!settled)
            for (const ShownRow &shown : std::as_const(last))
                qWarning("shown instead: %s (%s)", qPrintable(shown.text), qPrintable(shown.color.name()));
        return settled;
    }

    /// The shown rows sorted by text, since the rows follow the order in which replies came.
    QList<ShownRow> sortedRows(const QString &listName)
    {
        QList<ShownRow> shown = rows(listName);
        std::sort(shown.begin(), shown.end(), [](const ShownRow &a, const ShownRow &b) { return a.text < b.text; });
        return shown;
    }

private:
    std::string discoveryPort;
    std::vector<std::unique_ptr<kvtest::KvServerSim>> servers;
};

} // namespace kvgui::testing
