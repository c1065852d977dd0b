#pragma once
// The main function of a test program that needs a running Qt application object.
//
//   KVGUI_TEST_MAIN(kvgui::System)
//
// Tests run offscreen; Qt's debug messages stay quiet unless the environment asks for them.
#include <gtest/gtest.h>

#include <QDebug>
#include <QString>
#include <QVariant>
#include <QtGlobal>

#include <ostream>

// Readable values in failure messages.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QVariant &value, std::ostream *os)
{
    QString text;
    QDebug(&text).nospace() << value;
    *os << text.toStdString();
}

#define KVGUI_TEST_MAIN(ApplicationClass)                                                   \
    int main(int argc, char **argv)                                                         \
    {                                                                                       \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                 \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                        \
        if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))                                \
            qputenv("QT_LOGGING_RULES", "*.debug=false");                                   \
        ::testing::InitGoogleTest(&argc, argv);                                             \
        ApplicationClass application(argc, argv);                                           \
        return RUN_ALL_TESTS();                                                             \
    }
