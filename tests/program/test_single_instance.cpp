// One running program per user: a second start hands the reopen request to
// the first; a socket left behind is taken over; only the fixed request is
// acted on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <unistd.h>

#include "app/app_test_support.hpp"
#include "main/single_instance.hpp"

namespace {

using nuvoplenk::program::SingleInstance;
using Start = SingleInstance::Start;

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_test::qt_app();
    ASSERT_TRUE(dir_.isValid());
    name_ = dir_.filePath(QStringLiteral("app.nuvoplenk.desktop.sock"));
  }

  // Sends raw bytes to the running program as another client would.
  void send(const QByteArray& bytes) {
    QLocalSocket socket;
    socket.connectToServer(name_);
    ASSERT_TRUE(socket.waitForConnected(5000));
    socket.write(bytes);
    ASSERT_TRUE(socket.waitForBytesWritten(5000));
    socket.disconnectFromServer();
  }

  QTemporaryDir dir_;
  QString name_;
};

TEST_F(SingleInstanceTest, SecondStartHandsOverTheReopenRequest) {
  int reopened = 0;
  SingleInstance first(name_);
  ASSERT_EQ(first.start([&] { ++reopened; }), Start::Primary);

  // The second start runs in the same thread here, so its request is taken
  // while this test waits below.
  SingleInstance second(name_);
  EXPECT_EQ(second.start([] { FAIL() << "the second start must not listen"; }), Start::Forwarded);
  EXPECT_TRUE(app_test::wait_until([&] { return reopened == 1; }));
  SingleInstance third(name_);
  EXPECT_EQ(third.start({}), Start::Forwarded);
  EXPECT_TRUE(app_test::wait_until([&] { return reopened == 2; }));
}

TEST_F(SingleInstanceTest, OnlyTheFixedRequestCounts) {
  int reopened = 0;
  SingleInstance running(name_);
  ASSERT_EQ(running.start([&] { ++reopened; }), Start::Primary);

  send("open");                                               // cut short
  send("app.nuvoplenk.desktop open-main-window!");            // something else
  send(QByteArray(SingleInstance::REOPEN_REQUEST) + "more");  // more than the request
  send(QByteArray(4096, 'x'));
  send(QByteArray(SingleInstance::REOPEN_REQUEST));
  ASSERT_TRUE(app_test::wait_until([&] { return reopened == 1; }));
  app_test::settle();
  EXPECT_EQ(reopened, 1);
}

TEST_F(SingleInstanceTest, SocketLeftByAnEndedProgramIsTakenOver) {
  {
    // A socket file with nobody listening, as a crashed run leaves it.
    std::ofstream leftover(name_.toStdString());
    leftover << "stale";
  }
  ASSERT_TRUE(QFile::exists(name_));
  int reopened = 0;
  SingleInstance fresh(name_);
  ASSERT_EQ(fresh.start([&] { ++reopened; }), Start::Primary);
  SingleInstance second(name_);
  EXPECT_EQ(second.start({}), Start::Forwarded);
  EXPECT_TRUE(app_test::wait_until([&] { return reopened == 1; }));
}

TEST_F(SingleInstanceTest, SocketOfAnotherUserIsLeftAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  {
    std::ofstream planted(name_.toStdString());
    planted << "someone else's";
  }
  ASSERT_EQ(::chown(name_.toLocal8Bit().constData(), 65534, 65534), 0);
  SingleInstance start(name_);
  EXPECT_EQ(start.start([] { FAIL() << "no request can reach a program without a socket"; }),
            Start::Alone);
  EXPECT_TRUE(QFile::exists(name_));
}

TEST_F(SingleInstanceTest, DefaultNameIsInTheUsersRuntimeDirectory) {
  const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
  qputenv("XDG_RUNTIME_DIR", dir_.path().toUtf8());
  EXPECT_EQ(SingleInstance::default_name(), name_);
  qunsetenv("XDG_RUNTIME_DIR");
  EXPECT_FALSE(SingleInstance::default_name().contains(QLatin1Char('/')));
  EXPECT_TRUE(SingleInstance::default_name().startsWith(QStringLiteral("app.nuvoplenk.desktop-")));
  qputenv("XDG_RUNTIME_DIR", saved);
}

}  // namespace
