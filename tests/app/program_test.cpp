// The program as a process: one instance per user, and a clear word without a display.
#include "db/temp_dir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Builds the child's environment so that nothing is shared with a real session: the offscreen
// platform, and the Root, configuration, data and temporary directories, all under the test's own
// directory. USER carries this test's pid, so the per-user socket name, "OstrelConfigUtil-" plus
// USER inside TMPDIR, cannot meet another instance's.
QProcessEnvironment isolated(const TempDir& dir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("OSTREL_ROOT", QString::fromStdString((dir / "root").string()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((dir / "config").string()));
    env.insert("XDG_CONFIG_DIRS", QString::fromStdString((dir / "system").string()));
    env.insert("XDG_DATA_HOME", QString::fromStdString((dir / "data").string()));
    env.insert("TMPDIR", QString::fromStdString(dir.path().string()));
    env.insert("USER", "ostrel-test-" + QString::number(QCoreApplication::applicationPid()));
    return env;
}

// The second start, with the same environment and so the same socket, must end at once with code
// 0, while the first logs that it was brought to the front and keeps running.
TEST(Program, SecondStartRaisesTheFirstAndExits)
{
    TempDir dir;
    QProcess first;
    first.setProcessEnvironment(isolated(dir));
    first.start(OSTREL_BINARY);
    ASSERT_TRUE(first.waitForStarted(10000));
    // The first instance is ready once it listens on its socket and has laid out Root.
    const QString tmp = QString::fromStdString(dir.path().string());
    const QString user = isolated(dir).value("USER");
    bool ready = false;
    // Polls for up to 200 × 50 ms = 10 s, because both the socket and the laid-out Root must exist
    // before a second start can find the first.
    for (int i = 0; i < 200 && !ready; ++i) {
        QThread::msleep(50);
        ready = QFileInfo::exists(tmp + "/OstrelConfigUtil-" + user) && QFile::exists(tmp + "/root/STATIC/shipped.id");
    }
    ASSERT_TRUE(ready) << first.readAllStandardError().toStdString();

    QProcess second;
    second.setProcessEnvironment(isolated(dir));
    second.start(OSTREL_BINARY);
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);

    QByteArray said;
    // Standard error arrives in pieces, so it is gathered for up to 100 waits of 100 ms until the
    // phrase appears.
    for (int i = 0; i < 100 && !said.contains("brought to the front"); ++i) {
        first.waitForReadyRead(100);
        said += first.readAllStandardError();
    }
    EXPECT_TRUE(said.contains("brought to the front")) << said.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
    // The first instance never exits by itself here, so it is killed.
    first.kill();
    first.waitForFinished(5000);
}

// With no display variables and no offscreen platform, the program must fail with a single line of
// advice naming both xvfb-run and ostrel-cli.
TEST(Program, WithoutADisplayItSaysWhatToDo)
{
    TempDir dir;
    QProcessEnvironment env = isolated(dir);
    for (const char* v : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(v);
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(OSTREL_BINARY);
    ASSERT_TRUE(p.waitForFinished(15000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(p.exitCode(), 0);
    QString err = QString::fromUtf8(p.readAllStandardError()).trimmed();
    // After trimming, no newline means the message is exactly one line.
    EXPECT_EQ(err.count('\n'), 0) << err.toStdString();
    EXPECT_TRUE(err.contains("xvfb-run")) << err.toStdString();
    EXPECT_TRUE(err.contains("ostrel-cli")) << err.toStdString();
}

} // namespace
