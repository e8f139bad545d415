// The tray's parts that need no notification area: the built-in icons as
// the tray decodes them, and the tray-command channel.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <QImage>

#include "app/app_test_support.hpp"
#include "assets/assets.hpp"
#include "nuvoplenk/error.hpp"
#include "tray/command_channel.hpp"
#include "tray/tray.hpp"

namespace {

namespace tray = nuvoplenk::tray;

std::span<const unsigned char> bytes(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

TEST(TrayIcon, BuiltInIconsDecodeTo64By64) {
  // Qt pixmaps need an application object, so it is made before the first decode.
  app_test::qt_app();
  for (auto png : {nuvoplenk::assets::tray_icon_idle(), nuvoplenk::assets::tray_icon_active()}) {
    auto icon = tray::decode_icon(png);
    ASSERT_TRUE(icon) << to_string(icon.error());
    EXPECT_EQ(icon->availableSizes(), QList<QSize>{QSize(64, 64)});
  }
}

TEST(TrayIcon, RefusedBytesNameTheirStep) {
  app_test::qt_app();
  auto not_png = tray::decode_icon(bytes("GIF89a, not a PNG at all"));
  ASSERT_FALSE(not_png);
  EXPECT_EQ(to_string(not_png.error()), "bundled tray icon is a PNG");

  // A real header and the start of the data, then nothing.
  const auto idle = nuvoplenk::assets::tray_icon_idle();
  // A PNG's signature and IHDR chunk take 8 + 25 = 33 bytes, so 60 bytes pass the header check and
  // fail only in the decoder, which gives the other message.
  auto cut = tray::decode_icon(idle.first(60));
  ASSERT_FALSE(cut);
  EXPECT_EQ(to_string(cut.error()), "decode tray icon");
}

TEST(TrayIconDeathTest, LoadIconStopsTheProgram) {
  // This style runs the test program afresh for the child instead of only forking, so the child
  // does not inherit a Qt set up by earlier tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        app_test::qt_app();
        tray::load_icon(bytes("not a PNG"));
      },
      "bundled tray icon is a PNG");
}

TEST(CommandChannel, DeliversInOrderOnTheUiThreadThenEnds) {
  app_test::qt_app();
  auto [sender, receiver] = tray::make_command_channel();
  std::vector<std::optional<std::uint8_t>> got;
  // Each receive() here takes one value, so the callback asks again after every byte. It stops at
  // nullopt, the channel's end.
  std::function<void()> wait = [&] {
    receiver.receive([&](std::optional<std::uint8_t> b) {
      got.push_back(b);
      if (b) wait();
    });
  };
  wait();
  EXPECT_TRUE(sender.send(tray::OPEN_COMMAND));
  EXPECT_TRUE(sender.send(tray::CLOCK_COMMAND));
  EXPECT_TRUE(got.empty());  // nothing runs inside send
  ASSERT_TRUE(app_test::wait_until([&] { return got.size() == 2; }));
  // Pins the byte values as well as the order: OPEN_COMMAND arrives as 1, CLOCK_COMMAND as 0.
  EXPECT_EQ(got, (std::vector<std::optional<std::uint8_t>>{1, 0}));

  // Bytes sent before the sender goes still arrive; then the end.
  EXPECT_TRUE(sender.send(tray::QUIT_COMMAND));
  { tray::CommandSender gone = std::move(sender); }
  // Two values from before, the byte 2 and the closing nullopt make four.
  ASSERT_TRUE(app_test::wait_until([&] { return got.size() == 4; }));
  EXPECT_EQ(got[2], std::optional<std::uint8_t>(2));
  EXPECT_EQ(got[3], std::nullopt);
}

TEST(CommandChannel, SendingToAGoneReceiverFails) {
  app_test::qt_app();
  auto [sender, receiver] = tray::make_command_channel();
  { tray::CommandReceiver gone = std::move(receiver); }
  // The receiver was moved into a scope that has ended, so send() reports false.
  EXPECT_FALSE(sender.send(tray::QUIT_COMMAND));
}

}  // namespace
