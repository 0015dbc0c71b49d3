/*
 * Drives AnimationFramework directly, with chosen times and byte pieces, and compares the packets
 * and log lines it produces; then checks which program texts Target accepts for the animation
 * lines. Script gives two messages, 3 bytes at once and 2 bytes 40 ms later, and ends after two
 * messages from Rhapsody.
 */
#include "tools/vantrel-sim/animation_framework.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/vantrel-sim/target.h"

namespace vantrel_sim {
namespace {

using namespace std::string_literals;

Bytes B(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Mirrors the framework's header: the decimal number padded with zero bytes to six, so -12 becomes
// "-12" followed by three zeros.
std::string Header(int number) {
    std::string header = std::to_string(number);
    header.resize(6, '\0');
    return header;
}

std::vector<std::string> Texts(const std::vector<Bytes>& packets) {
    std::vector<std::string> texts;
    for (const Bytes& packet : packets)
        texts.emplace_back(packet.begin(), packet.end());
    return texts;
}

AnimationScript Script() {
    AnimationScript script;
    script.toHost = "out";
    script.fromHost = "in";
    script.messages = {{3, 0}, {2, 40}};
    script.endAfter = 2;
    return script;
}

TEST(AnimationFramework, AsksWaitsForTheAnswerSendsItsMessagesAndEndsAfterRhapsodySpoke) {
    AnimationFramework framework(Script());
    // Nothing starts until the target runs with both channels open.
    EXPECT_TRUE(framework.Tick(true, false, 0).empty()) << "channels closed";
    EXPECT_TRUE(framework.Tick(false, true, 0).empty()) << "target stopped";
    EXPECT_EQ(Texts(framework.Tick(true, true, 0)), std::vector<std::string>{Header(-10)});
    EXPECT_TRUE(framework.Tick(true, true, 10).empty()) << "asks once, then waits";

    // The answer may come in pieces; the first message goes out at once, the second later.
    framework.FromHost(B("-1"), 100);
    // Together with the "-1" before it, the buffer now holds "-11" and three zeros. The s suffix
    // keeps the zero bytes inside the string.
    framework.FromHost(B("1\0\0\0"s), 100);
    // Connected at 100 with a delay of 0, message 1 goes out now. Its payload is 'a' + (i + 1) %
    // 26, which gives "bcd".
    EXPECT_EQ(Texts(framework.Tick(true, true, 100)), std::vector<std::string>{Header(3) + "bcd"});
    // 100 plus the second message's 40 ms.
    EXPECT_EQ(framework.NextEventMs(), 140u);
    // Message 2 starts one letter later, so its payload is "cd".
    EXPECT_EQ(Texts(framework.Tick(true, true, 140)), std::vector<std::string>{Header(2) + "cd"});

    // The 5-byte payload arrives split, and a -2 header follows it in the same piece. Both count,
    // which reaches endAfter 2.
    framework.FromHost(B(Header(5) + "hel"), 150);
    framework.FromHost(B("lo" + Header(-2)), 150);
    EXPECT_EQ(Texts(framework.Tick(true, true, 150)), std::vector<std::string>{Header(-12)});
    // A single zero byte acknowledges the end.
    framework.FromHost(B("\0"s), 200);
    const std::string hello = "hello";
    char hash[16];
    std::snprintf(hash, sizeof(hash), "%08x",
                  AnimationFramework::Fnv1a(reinterpret_cast<const uint8_t*>(hello.data()), 5));
    EXPECT_EQ(framework.TakeLog(),
              (std::vector<std::string>{
                  "Animation asks for Rhapsody", "Animation connected", "Animation sent 3",
                  "Animation sent 2", "Animation received 5 fnv "s + hash, "Animation received -2",
                  "Animation ends", "Animation end acknowledged"}));
}

TEST(AnimationFramework, AnythingButTheExpectedBytesIsTraced) {
    AnimationFramework framework(Script());
    framework.Tick(true, true, 0);
    // A header before -11 is traced and dropped, and the -11 that follows still connects.
    framework.FromHost(B(Header(7)), 0);
    framework.FromHost(B(Header(-11)), 0);
    framework.Tick(true, true, 0);
    // Zero is neither -2 nor a length, so it is traced as unexpected.
    framework.FromHost(B(Header(0)), 0);
    EXPECT_EQ(framework.TakeLog(),
              (std::vector<std::string>{
                  "Animation asks for Rhapsody", "Animation unexpected header 7 before -11",
                  "Animation connected", "Animation sent 3", "Animation unexpected header 0"}));
}

TEST(AnimationFramework, ProgramFileDeclaresItOnDeclaredChannels) {
    Target target;
    // A nonempty result marks a rejected program; here the channels were never declared.
    EXPECT_NE(target.LoadProgramText("animation out in\n"), "");
    EXPECT_NE(target.LoadProgramText("channel out r\nchannel in w\nanimation-send 5\n"), "")
        << "a message without a framework";
    Target declared;
    EXPECT_EQ(declared.LoadProgramText("channel out r\nchannel in w\n"
                                       "animation out in stamp end-after 1\n"
                                       "animation-send 25\nanimation-send 30 after 5\n"),
              "");
    // Seven digits cannot fit in the six-byte header.
    EXPECT_NE(Target().LoadProgramText("channel out r\nchannel in w\nanimation out in\n"
                                       "animation-send 1000000\n"),
              "")
        << "six header characters at most";
    // The fdx test runtime also writes to out, so the framework would be a second writer on that
    // channel.
    EXPECT_NE(Target().LoadProgramText("symbol main 0x1000 0x40 0\nchannel out r\nchannel in w\n"
                                       "testruntime fdx channel=out width=1 after=main\n"
                                       "animation out in\n"),
              "")
        << "one writer per channel";
}

}  // namespace
}  // namespace vantrel_sim
