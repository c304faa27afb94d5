#ifndef TESTS_APP_PRIVATESTORE_H
#define TESTS_APP_PRIVATESTORE_H

#include <QApplication>
#include <QByteArray>
#include <QSettings>
#include <QTemporaryDir>
#include <QVariantMap>
#include <QtTest>

// The window's own store: user scope, "Ombrelune", "ORINUtil", group "MainWindow".
inline void writeStore(const QVariantMap &values)
{
    QSettings store(QSettings::UserScope, "Ombrelune", "ORINUtil");
    store.clear();
    store.beginGroup("MainWindow");
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        store.setValue(it.key(), it.value());
    store.endGroup();
}

inline QVariantMap readStore()
{
    QSettings store(QSettings::UserScope, "Ombrelune", "ORINUtil");
    store.beginGroup("MainWindow");
    QVariantMap values;
    const QStringList keys = store.childKeys();
    for (const QString &key : keys)
        values.insert(key, store.value(key));
    return values;
}

// A test's main() whose settings store lies in a temporary directory of its own, chosen before
// the application or any QSettings exists, so no test ever sees or touches the user's settings.
#define ORIN_APP_TEST_MAIN(TestClass)                                          \
    int main(int argc, char *argv[])                                          \
    {                                                                         \
        QTemporaryDir configHome;                                             \
        if (!configHome.isValid())                                            \
            return 2;                                                         \
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));     \
        QApplication app(argc, argv);                                         \
        TestClass test;                                                       \
        return QTest::qExec(&test, argc, argv);                               \
    }

#endif
