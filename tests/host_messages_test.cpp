// The host's console output: formatting codes shown as colour or dropped,
// 8-bit text shown as UTF-8, each message whole whichever thread sends it;
// with the printer running, the other threads' messages in their order, and
// each one the queue had no room for counted.
#include "host/messages.h"
#include "shared/charset.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace {

struct rendercase
{
    const char *text;
    const char *coloured;
    const char *plain;
};

// The device listing's marks, and the odd ends of the code syntax.
const rendercase rendercases[] = {
    {"1: mic \fs\f3(default)\fr", "1: mic \033[31m(default)\033[0m", "1: mic (default)"},
    {"\fs\f3(default)\fr \fs\f0(used)\fr", "\033[31m(default)\033[0m \033[32m(used)\033[0m", "(default) (used)"},
    {"\f2yellow", "\033[33myellow\033[0m", "yellow"},             // colour left on is ended
    {"\f1a\fs\f2b\frc", "\033[34ma\033[33mb\033[34mc\033[0m", "abc"}, // restore gives the saved colour
    {"x\fqy", "xy", "xy"},                                        // unknown code: dropped
    {"end\f", "end", "end"},                                      // form feed without code
    {"plain", "plain", "plain"},
    {"", "", ""},
};

TEST(HostMessages, FormattingCodesBecomeColourOrVanish)
{
    for (const rendercase &c : rendercases)
    {
        EXPECT_EQ(rendertext(c.text, true), c.coloured) << c.plain;
        EXPECT_EQ(rendertext(c.text, false), c.plain) << c.plain;
    }
}

TEST(HostMessages, EightBitTextIsShownAsUtf8)
{
    std::string text = "caf";
    text += (char)decodecodepoint(0xE9); // é, wherever the set keeps it
    EXPECT_EQ(rendertext(text.c_str(), false), "caf\xC3\xA9");
}

TEST(HostMessages, EachMessageCarriesItsLevel)
{
    EXPECT_EQ(leveltag(leveloutput), "info");
    EXPECT_EQ(leveltag(levelerror), "error");
    EXPECT_EQ(leveltag(leveldebug), "debug");
    EXPECT_EQ(leveltag(3), "level 3");
    // errors on standard error, the rest on standard output
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    printmessagef(levelerror, "%s: %s", "micblender", "not running");
    printanswer("1.500000");
    printmessage(leveldebug, "micblender: a diagnostic");
    printfailure("cannot write %s", "x.wav");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "error: micblender: not running\nerror: micblender-host: cannot write x.wav\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "1.500000\ndebug: micblender: a diagnostic\n");
}

TEST(HostMessages, LinesFromManyThreadsStayWhole)
{
    const int threads = 8, lines = 200;
    testing::internal::CaptureStdout();
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; t++)
        senders.emplace_back([t] {
            for (int i = 0; i < lines; i++)
                printmessagef(leveldebug, "thread %d line %d of a message long enough to be torn", t, i);
        });
    for (std::thread &s : senders)
        s.join();
    std::istringstream output(testing::internal::GetCapturedStdout());
    std::set<std::string> seen;
    for (std::string line; std::getline(output, line);)
        seen.insert(line);
    EXPECT_EQ(seen.size(), (size_t)threads * lines);
    for (int t = 0; t < threads; t++)
        for (int i = 0; i < lines; i++)
            EXPECT_TRUE(seen.count("debug: thread " + std::to_string(t) + " line " + std::to_string(i) +
                                   " of a message long enough to be torn"));
}

TEST(HostMessages, QueuedMessagesKeepTheirOrderAndDropsAreCounted)
{
    const int sent = 20000;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    startprinter();
    printmessage(leveloutput, "first");
    std::thread sender([] {
        for (int i = 0; i < sent; i++)
            printmessagef(leveldebug, "queued %d", i);
    });
    sender.join();
    stopprinter();
    printmessage(leveloutput, "last");
    auto linesof = [](const std::string &text) {
        std::istringstream in(text);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    };
    // the counts of the dropped are errors, on standard error
    std::vector<std::string> errors = linesof(testing::internal::GetCapturedStderr());
    std::vector<std::string> lines = linesof(testing::internal::GetCapturedStdout());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "info: first");
    EXPECT_EQ(lines.back(), "info: last");
    EXPECT_FALSE(errors.empty()) << "nothing was dropped";
    long printed = 0, dropped = 0, previous = -1;
    const std::string queued = "debug: queued ", count = "error: micblender-host: ";
    for (size_t i = 1; i + 1 < lines.size(); i++)
    {
        const std::string &line = lines[i];
        ASSERT_EQ(line.rfind(queued, 0), 0u) << line;
        long number = std::stol(line.substr(queued.size()));
        EXPECT_GT(number, previous) << line;
        previous = number;
        printed++;
    }
    for (const std::string &line : errors)
    {
        ASSERT_EQ(line.rfind(count, 0), 0u) << line;
        size_t end = line.find(' ', count.size());
        long n = std::stol(line.substr(count.size(), end - count.size()));
        EXPECT_EQ(line.substr(end), std::string(n == 1 ? " message" : " messages") +
                                        " dropped: the console's reader fell behind");
        dropped += n;
    }
    EXPECT_EQ(printed + dropped, sent);
}

} // namespace
