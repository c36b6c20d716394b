// The build's check of the include direction between the layers of src/: a tree with one file
// that includes a header is checked, and an include that runs back up fails with its place.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestLayerCheck : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row writes one file at the given path under a fresh tree, including one header, and
    // states whether the check must pass. Engine including graphics fails even though both sit
    // under core.
    void include_direction_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("include");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("storage includes core") << "storage/a.cpp" << "core/nodes/b.h" << true;
        QTest::newRow("own layer") << "core/graphics/a.cpp" << "core/graphics/b.h" << true;
        QTest::newRow("engine includes nodes") << "core/engine/a.h" << "core/nodes/b.h" << true;
        QTest::newRow("config includes utils") << "config/a.cpp" << "utils/b.h" << true;
        // An include with no layer folder, such as a Qt header, passes.
        QTest::newRow("a library header") << "values/a.cpp" << "QString" << true;
        QTest::newRow("core includes ui") << "core/graphics/a.cpp" << "ui/b.h" << false;
        QTest::newRow("engine includes graphics")
            << "core/engine/a.cpp" << "core/graphics/b.h" << false;
        QTest::newRow("utils includes core") << "utils/a.h" << "core/engine/b.h" << false;
        QTest::newRow("storage includes app") << "storage/a.cpp" << "app/b.h" << false;
    }
    void include_direction() {
        QFETCH(QString, file);
        QFETCH(QString, include);
        QFETCH(bool, accepted);
        // The tree is removed when src leaves scope, so no row sees another row's files.
        QTemporaryDir src;
        const QString path = src.filePath(file);
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(QStringLiteral("#pragma once\n\n#include \"%1\"\n").arg(include).toUtf8());
        out.close();

        QProcess check;
        // Runs the checker with the system Python on the temporary tree's root; the script path is
        // joined at compile time from ORVANE_SOURCE_ROOT.
        check.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral(ORVANE_SOURCE_ROOT "/tools/check_layers.py"), src.path()});
        QVERIFY(check.waitForFinished(60000));
        // An exit code of zero means accepted; an accepted tree must also print nothing on
        // standard error.
        QCOMPARE(check.exitCode() == 0, accepted);
        const QString report = QString::fromUtf8(check.readAllStandardError());
        if (!accepted)
            QVERIFY2(report.contains(file + QStringLiteral(":3: ")), qPrintable(report));
        else
            QCOMPARE(report, QString());
    }

    // The program's own sources pass.
    void sources_pass() {
        // The same checker runs over the real source tree: it must print nothing and exit with 0.
        QProcess check;
        check.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral(ORVANE_SOURCE_ROOT "/tools/check_layers.py"),
                     QStringLiteral(ORVANE_SOURCE_ROOT "/src")});
        QVERIFY(check.waitForFinished(60000));
        QCOMPARE(QString::fromUtf8(check.readAllStandardError()), QString());
        QCOMPARE(check.exitCode(), 0);
    }
};

QTEST_MAIN(TestLayerCheck)
#include "test_layer_check.moc"
