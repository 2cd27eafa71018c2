// The control variables through setvar, getvar and the host's console
// messages, including console input a user or a script could send.
#include <gtest/gtest.h>

#include "tests/fixtures/module.h"

namespace {

// The text after the module name is at most 259 characters. For an unknown parameter that leaves
// 241 for the name, after the 18 of the words before it.
const size_t longestmessage = moduletext("").size() + 259;

// Each test gets its own devices and session, so settings changed in one test do not reach the
// next. Within a test they persist from one setvar to the following one.
class ControlVariables : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The session is built from the devices, so the microphone has to be added first. The
        // sound format is left unset, which is why start is refused in these tests.
        devices.addconstantcapture("mic", 0);
        session = std::make_unique<modulesession>(devices);
        ASSERT_NE(session->descriptor, nullptr);
    }

    // The level-4 texts since the last call, without the module name.
    std::vector<std::string> refusals()
    {
        std::vector<std::string> texts;
        // Every recorded message must be an error here, so an empty answer means that the module
        // printed nothing at all, not merely no error.
        for (const recordedmessage &m : session->host.messages()) {
            EXPECT_EQ(m.entry, hostmessageentry) << m.text;
            EXPECT_EQ(m.level, levelerror) << m.text;
            // The format stays constant and the text travels as an argument; otherwise printf
            // directives in a parameter's name would be interpreted.
            EXPECT_EQ(m.format, "%s: %s");
            EXPECT_LE(m.text.size(), longestmessage);
            texts.push_back(m.text.substr(moduletext("").size()));
        }
        // Without this the next call would return these texts again and blame them on the wrong
        // case.
        session->host.clear();
        return texts;
    }

    // Declared before the session so that it is destroyed after it.
    virtualdevices devices;
    std::unique_ptr<modulesession> session;
};

// The readback is checked after refusals too, which shows that a refused value left the setting
// alone.
struct setcase
{
    const char *name;
    const char *value;
    int answer;
    const char *refusal; // null: no message
    const char *readback; // getvar of the same name afterwards
};

TEST_F(ControlVariables, SetAndReadBack)
{
#ifdef _WIN32
    GTEST_SKIP() << "the device ids follow ALSA's list, which Wine does not show";
#endif
    // The rows share one session and their order matters: letters reads back 1.500000 because the
    // row before stored 150. Gains are kept as whole percents from 0 to 200, so 99.99 becomes 0.99
    // and 250 becomes 2; prefill is held between 20 and 80.
    const setcase cases[] = {
        {"mixratio", "250", 1, nullptr, "2.000000"},
        {"mixratio", "-1", 1, nullptr, "0.000000"},
        {"mixratio", "99.99", 1, nullptr, "0.990000"},
        {"mixratio", "150", 1, nullptr, "1.500000"},
        {"mixratio", "letters", 0, "invalid value", "1.500000"},
        {"mixratio", "", 0, "invalid value", "1.500000"},
        {"mixratio", "-0.5", 1, nullptr, "0.000000"},
        {"mixratio", "inf", 1, nullptr, "2.000000"},
        {"mixratio", "-inf", 1, nullptr, "0.000000"},
        {"mixratio", "nan", 1, nullptr, "2.000000"},
        {"mixratio", "1e3", 1, nullptr, "2.000000"},
        {"mixratio", "100", 1, nullptr, "1.000000"},
        {"srcgain", "50", 1, nullptr, "0.500000"},
        {"srcgain", "300", 1, nullptr, "2.000000"},
        {"mixgain", "0", 1, nullptr, "0.000000"},
        {"mixgain", "199.9", 1, nullptr, "1.990000"},
        {"prefill", "10", 1, nullptr, "0.200000"},
        {"prefill", "50", 1, nullptr, "0.500000"},
        {"prefill", "100", 1, nullptr, "0.800000"},
        {"prefill", "x", 0, "invalid value", "0.800000"},
        {"debug", "letters", 1, nullptr, "0"},
        {"debug", "2", 1, nullptr, "1"},
        {"debug", "0", 1, nullptr, "0"},
        {"device", "0", 0, "device is not an input device", "1"},
        {"device", "-1", 0, "device is not an input device", "1"},
        {"device", "2", 0, "device is not an input device", "1"},
        {"device", "a", 0, "invalid device id", "1"},
        {"device", "1", 1, nullptr, "1"},
        {"stop", "", 0, "not running", "1"},
        {"start", "", 0, "invalid sound format parameters", "0"},
        {"devices", "ignored", 1, nullptr, ""},
        {"Start", "", 0, "unknown parameter Start", ""},
        {"mixratio ", "100", 0, "unknown parameter mixratio ", ""},
        {"", "1", 0, "missing parameter", ""},
    };
    for (const setcase &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + c.value);
        EXPECT_EQ(session->setvar(c.name, c.value), c.answer);
        // The listing consists of messages that are not errors, which refusals would report as
        // failures.
        if (std::string(c.name) == "devices")
            session->host.clear(); // the listing itself: devices_test
        std::vector<std::string> texts = refusals();
        if (c.refusal)
            EXPECT_EQ(texts, std::vector<std::string>{c.refusal});
        else
            EXPECT_TRUE(texts.empty());
        EXPECT_EQ(session->getvar(c.name), c.readback);
    }
}

// Reading prints nothing, even for an unknown or empty name, which setvar would refuse with a
// message.
TEST_F(ControlVariables, ValuesBeforeAnySet)
{
    const std::pair<const char *, const char *> values[] = {
        {"start", "0"},  {"stop", "1"},           {"devices", ""},
        {"device", "1"}, {"mixgain", "1.000000"}, {"prefill", "0.200000"},
        {"debug", "0"},  {"unknown", ""},         {"", ""},
    };
    for (auto [name, value] : values)
        EXPECT_EQ(session->getvar(name), value) << name;
    EXPECT_TRUE(session->host.messages().empty());
}

// Appends whole units until the size is reached, so no directive is cut in half and the text may
// run slightly over: six-byte units end at 1048578 bytes.
std::string megabyte(const std::string &unit)
{
    std::string text;
    while (text.size() < (1u << 20))
        text += unit;
    return text;
}

// Names and values a user or a script could send: a megabyte each of
// letters, printf directives, bytes that are not UTF-8, and digits.
struct hostilecase
{
    std::string name, value;
    int answer;
    std::string refusal;  // empty: no message
    const char *readback; // getvar of the name afterwards; null: not checked
};

TEST_F(ControlVariables, HostileConsoleInput)
{
    const std::string letters = megabyte("a");
    const std::string directives = megabyte("%s%n%x");
    const std::string notutf8 = megabyte("\xff\xfe\xc3");
    const std::string digits = megabyte("9");
    // Builds the full refusal, then cuts it to the length the module keeps, counted in bytes even
    // where the name is not UTF-8.
    auto unknown = [](const std::string &name) {
        return ("unknown parameter " + name).substr(0, 259);
    };

    std::vector<hostilecase> cases = {
        {letters, "1", 0, unknown(letters), ""},
        {directives, directives, 0, unknown(directives), ""},
        {notutf8, "", 0, unknown(notutf8), ""},
    };
    // These rows must precede the one that sets mixgain to digits, since they expect its initial
    // value of 1 to survive each refusal.
    for (const std::string &value : {letters, directives, notutf8}) {
        cases.push_back({"mixgain", value, 0, "invalid value", "1.000000"});
        cases.push_back({"device", value, 0, "invalid device id", "1"});
    }
    // Numbers this long still clamp for the gains: the positive one to 2, the negative one to the
    // lowest prefill. For debug the value read from the digits is not fixed, so its readback is
    // left out; the directives after it hold no number and must switch it to 0.
    cases.insert(cases.end(),
                 {
                     {"mixgain", digits, 1, "", "2.000000"},
                     {"prefill", "-" + digits, 1, "", "0.200000"},
                     // whatever sscanf makes of a number beyond int, it names no device
                     {"device", digits, 0, "device is not an input device", "1"},
                     {"debug", digits, 1, "", nullptr},
                     {"debug", directives, 1, "", "0"},
                 });
    for (const hostilecase &c : cases) {
        // Shortened because a failure would otherwise print up to two megabytes of name and value.
        SCOPED_TRACE(c.name.substr(0, 16) + " = " + c.value.substr(0, 16));
        EXPECT_EQ(session->setvar(c.name, c.value), c.answer);
        std::vector<std::string> texts = refusals();
        if (c.refusal.empty())
            EXPECT_TRUE(texts.empty());
        else
            EXPECT_EQ(texts, std::vector<std::string>{c.refusal});
        if (c.readback) {
            EXPECT_EQ(session->getvar(c.name), c.readback);
        }
    }
    EXPECT_EQ(session->host.straycalls(), 0);
}

} // namespace
