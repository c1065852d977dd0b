/*
 * Parses the command line and answers --help and --version on standard output. Otherwise it sets
 * environment variables and a Qt message handler, registers the QML types and runs the System
 * application until its event loop ends. From then on Qt's messages reach common::Log through
 * logLevelOf(). An exception out of start-up or the event loop becomes exit status 1, with a
 * message on standard error.
 */
#include "kvgui/Startup.h"

#include "kvgui/QmlTypes.h"
#include "kvgui/Report.h"
#include "kvgui/System.h"

#include "common/Log.h"
#include "common/utils/Curl.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/program_options.hpp>

#include <QByteArray>
#include <QtGlobal>

#include <exception>
#include <iostream>

#ifndef KVGUI_MAKER_NAME
#error "KVGUI_MAKER_NAME must name the maker"
#endif
#ifndef KVGUI_MAKER_CONTACT
#error "KVGUI_MAKER_CONTACT must give the maker's contact address"
#endif

namespace kvgui {

namespace {

namespace po = boost::program_options;

common::LogLevel logLevelOf(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return common::LogLevel::Debug;
    case QtWarningMsg:
        return common::LogLevel::Warning;
    case QtCriticalMsg:
        return common::LogLevel::Error;
    case QtFatalMsg:
        return common::LogLevel::Critical;
    case QtInfoMsg:
        return common::LogLevel::Info;
    }
    // Reached only for a value that none of the cases names; that message is logged at TraceHi.
    return common::LogLevel::TraceHi;
}

// Qt's own messages, QML warnings included, go into the common log.
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The QByteArray stays alive for the whole printf call. A null file or function is printed as
    // an empty string.
    const QByteArray text = message.toLocal8Bit();
    common::Log(logLevelOf(type))
        .printf("QT: %s:%d(%s): %s", context.file ? context.file : "", context.line,
                context.function ? context.function : "", text.constData());
}

// A failure to start is logged (when the log lets Debug through) and always shown on
// standard error.
int startFailed(const char *what)
{
    if (what)
        qDebug("error: %s", what);
    else
        qDebug("unknown error");
    tellStandardError(what ? what : "unknown error");
    return 1;
}

} // namespace

int runMain(int argc, char **argv)
{
    // 80 columns for the help text, 40 of them for the option names.
    po::options_description options("Allowed options", 80, 40);
    options.add_options()("help", "produce help message")("version", "displays application version");
    po::variables_map arguments;
    try {
        // Options that are not described and positional arguments are let through.
        po::store(po::command_line_parser(argc, argv).options(options).allow_unregistered().run(), arguments);
        po::notify(arguments);
    } catch (const std::exception &e) {
        tellStandardError(e.what());
        // A malformed option is told on standard error, and the program stops before Qt is
        // touched.
        return 1;
    }

    if (arguments.count("help")) {
        std::cout << options << std::endl;
        return 0;
    }
    if (arguments.count("version")) {
        // The maker's name is upper-cased; __DATE__ is the date the file was compiled.
        std::cout << boost::algorithm::to_upper_copy(std::string(KVGUI_MAKER_NAME)) << ", " << __DATE__ << ", "
                  << KVGUI_MAKER_CONTACT << " kvgui-" << "5.0.0.0" << std::endl;
        return 0;
    }

    // Set before System creates the application and its QML engine, which read them.
    qputenv("QML_DISABLE_DISK_CACHE", "1");
    qputenv("QT_QPA_EGLFS_HIDECURSOR", "1");
    qInstallMessageHandler(messageHandler);

    try {
        registerQmlTypes("KvGUI", false);
        // Declared before system, so it is destroyed after System, and it lasts for the whole of
        // exec().
        const common::utils::Curl curl(3);
        System system(argc, argv);
        return system.exec();
    } catch (const std::exception &e) {
        return startFailed(e.what());
    } catch (...) {
        return startFailed(nullptr);
    }
}

} // namespace kvgui
