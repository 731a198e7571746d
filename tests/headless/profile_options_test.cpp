/*
 * Checks how command-line words turn into a profile run, a help request or a refusal. The words go
 * in as raw bytes, and the command that comes back carries an action, the parsed options and an
 * error text. Where options are checked in detail, the action is asserted first, so a refusal
 * shows its own message instead of a row of wrong values. The limits, defaults and message parts
 * stand here as literals, so a change to the parser has to be matched here. The tests share no
 * state.
 */
#include "headless/profile_options.h"

#include <gtest/gtest.h>

using namespace dunel::profile;
using dunel::capture::ControlSetting;
using namespace std::chrono_literals;

namespace {

// The words are the arguments alone, without a program name. They stay byte arrays all the way, so
// a byte that is not valid UTF-8 survives; a word ends at its first NUL.
ProfileCommand parse(std::initializer_list<const char *> words)
{
    QByteArrayList arguments;
    for (const char *word : words)
        arguments << QByteArray(word);
    return parseProfileArguments(arguments);
}

TEST(ProfileOptions, DefaultsAreTheWindowsProfileEveryTenthOfASecondAsCsvOnStdout)
{
    // An empty argument list is a complete command. Both column bounds are inclusive, so 0 to 320
    // means 321 values, and count and duration are unset rather than zero.
    const ProfileCommand command = parse({});
    ASSERT_EQ(command.action, ProfileCommand::Action::Run);
    const ProfileOptions &o = command.options;
    EXPECT_TRUE(o.source.isEmpty());
    EXPECT_EQ(o.interval, 100ms);
    EXPECT_FALSE(o.count);
    EXPECT_FALSE(o.duration);
    EXPECT_EQ(o.region.row, 120);
    EXPECT_EQ(o.region.band, 1);
    EXPECT_EQ(o.region.firstColumn, 0);
    EXPECT_EQ(o.region.lastColumn, 320);
    EXPECT_EQ(o.region.channel, Channel::Red);
    EXPECT_EQ(o.format, OutputFormat::Csv);
    EXPECT_TRUE(o.output.isEmpty());
}

TEST(ProfileOptions, ReadsEveryOptionInBothSpellings)
{
    // A value may follow an equals sign or stand as the next word; one control is given each way,
    // and both must land in the same list. The X in 1280X720 and the small letters of yuyv show
    // that case does not matter: the format comes back in capitals.
    const ProfileCommand command =
        parse({"--source=/dev/video2", "--interval", "250", "--count=7", "--duration=1.5", "--size=1280X720",
               "--pixel-format=yuyv", "--rate", "29.97", "--control=auto_exposure=1",
               "--control", "exposure_time_absolute=300", "--row=10", "--band=4", "--columns=5-700",
               "--channel=luma", "--format=jsonl", "--output", "out.jsonl"});
    ASSERT_EQ(command.action, ProfileCommand::Action::Run) << command.error.toStdString();
    const ProfileOptions &o = command.options;
    EXPECT_EQ(o.source, QByteArray("/dev/video2"));
    EXPECT_EQ(o.interval, 250ms);
    EXPECT_EQ(o.count, 7);
    // The duration is given in seconds and held in milliseconds, so 1.5 becomes 1500; the interval
    // is given in milliseconds already.
    EXPECT_EQ(o.duration, 1500ms);
    EXPECT_EQ(o.size, QSize(1280, 720));
    EXPECT_EQ(o.pixelFormat, QStringLiteral("YUYV"));
    EXPECT_DOUBLE_EQ(*o.rate, 29.97);
    const std::vector<ControlSetting> controls{{QStringLiteral("auto_exposure"), QStringLiteral("1")},
                                               {QStringLiteral("exposure_time_absolute"), QStringLiteral("300")}};
    EXPECT_EQ(o.controls, controls);
    EXPECT_EQ(o.region.row, 10);
    EXPECT_EQ(o.region.band, 4);
    EXPECT_EQ(o.region.firstColumn, 5);
    EXPECT_EQ(o.region.lastColumn, 700);
    EXPECT_EQ(o.region.channel, Channel::Luma);
    EXPECT_EQ(o.format, OutputFormat::JsonLines);
    EXPECT_EQ(o.output, QByteArray("out.jsonl"));
}

TEST(ProfileOptions, HelpWinsWherePlaced)
{
    EXPECT_EQ(parse({"--row=3", "--help"}).action, ProfileCommand::Action::Help);
    EXPECT_EQ(parse({"-h"}).action, ProfileCommand::Action::Help);
    EXPECT_TRUE(profileUsage().contains(QStringLiteral("--control=NAME=VALUE")));
}

struct BadCase {
    std::vector<const char *> words;
    // A part of the message that must occur in it, so the short ones leave the rest of the wording
    // free.
    const char *errorContains;
};

TEST(ProfileOptions, RefusesBadInputWithOneLineNamingTheOption)
{
    // A number must be plain to its end: a unit, a leading blank, an exponent or inf is refused.
    // One too large to hold, such as 99999999999999999999 (above 2 to the 64th), counts as no
    // whole number, while 0 is read and then fails the range. 0x480 is a width of 0 and a height
    // of 480, not hexadecimal. The columns 9-3 are well formed but run backwards, which has its
    // own message. A control needs both a name and a value.
    const std::vector<BadCase> cases{
        {{"--interval=abc"}, "--interval: 'abc' is not a whole number"},
        {{"--interval=12ms"}, "not a whole number"},
        {{"--interval= 12"}, "not a whole number"},
        {{"--interval=0"}, "--interval: 0 is outside 1 to 86400000"},
        {{"--interval=1.5"}, "not a whole number"},
        {{"--interval=99999999999999999999"}, "not a whole number"},
        {{"--count=0"}, "--count: 0 is outside"},
        {{"--count=-3"}, "outside"},
        {{"--duration=0"}, "--duration"},
        {{"--duration=1e3"}, "'1e3' is not a number"},
        {{"--duration=inf"}, "not a number"},
        {{"--duration=0.0001"}, "shorter than a millisecond"},
        {{"--size=640"}, "--size: '640' is not of the form WIDTHxHEIGHT"},
        {{"--size=640x"}, "WIDTHxHEIGHT"},
        {{"--size=0x480"}, "--size: 0 is outside 1 to 65535"},
        {{"--size=640x4x8"}, "not a whole number"},
        {{"--columns=5"}, "FIRST-LAST"},
        {{"--columns=9-3"}, "ends before it starts"},
        {{"--columns=-3-5"}, "FIRST-LAST"},
        {{"--columns=3-x"}, "not a whole number"},
        {{"--row=-1"}, "--row: -1 is outside 0 to 65535"},
        {{"--band=0"}, "--band: 0 is outside"},
        {{"--channel=purple"}, "--channel: 'purple' is not one of red, green, blue, luma, max"},
        {{"--format=xml"}, "--format: 'xml' is not csv or jsonl"},
        {{"--control=exposure"}, "--control: 'exposure' is not of the form NAME=VALUE"},
        {{"--control==5"}, "NAME=VALUE"},
        {{"--control=gain="}, "NAME=VALUE"},
        {{"--pixel-format=YU-YV"}, "--pixel-format"},
        {{"--pixel-format=  "}, "--pixel-format: '  ' is not a format code"},
        {{"--pixel-format="}, "--pixel-format"},
        {{"--rate=0"}, "--rate"},
        {{"--rate=fast"}, "not a number"},
        // What a source names is looked at after the options (sourceProblem): a
        // relative name may be a file.
        {{"--source="}, "--source needs a value"},
        {{"--output="}, "--output needs a file name"},
        {{"--row"}, "--row needs a value"},
        {{"--row=1", "--row=2"}, "--row is given more than once"},
        {{"--verbose"}, "unknown option '--verbose'"},
        {{"extra"}, "unknown option 'extra'"},
    };
    // The list is built here and not through parse(), which takes an initializer_list that a
    // vector cannot become; the same list then gives the text shown on a failure.
    for (const BadCase &c : cases) {
        QByteArrayList arguments;
        for (const char *word : c.words)
            arguments << QByteArray(word);
        const ProfileCommand command = parseProfileArguments(arguments);
        const std::string shown = arguments.join(' ').toStdString();
        EXPECT_EQ(command.action, ProfileCommand::Action::Fail) << shown;
        EXPECT_TRUE(command.error.contains(QString::fromUtf8(c.errorContains))) << shown << " → " << command.error.toStdString();
        EXPECT_FALSE(command.error.contains(QLatin1Char('\n'))) << shown;
    }
}

// File names are the system's bytes: what is not valid text reaches open()
// as it came, and "-" is standard output.
TEST(ProfileOptions, SourceAndOutputKeepTheirBytes)
{
    // The bytes 0xFF and 0xFE never occur in UTF-8, so a trip through QString would replace them
    // and the comparisons would fail.
    const ProfileCommand command = parse({"--source=/dev/video\xff", "--output=/tmp/a\xff\xfe.csv"});
    ASSERT_EQ(command.action, ProfileCommand::Action::Run) << command.error.toStdString();
    EXPECT_EQ(command.options.source, QByteArray("/dev/video\xff"));
    EXPECT_EQ(command.options.output, QByteArray("/tmp/a\xff\xfe.csv"));
    // Standard output is held as an empty name. Only the bare dash means it, so ./- still reaches
    // a file called "-".
    EXPECT_TRUE(parse({"--output=-"}).options.output.isEmpty());
    EXPECT_EQ(parse({"--output=./-"}).options.output, QByteArray("./-"));
}

TEST(ProfileOptions, ControlIsRepeatableAndKeepsItsOrder)
{
    // The name b comes twice, so a container keyed by name would end with two entries instead of
    // three. Unlike a second --row, the repeat is no error.
    const ProfileCommand command = parse({"--control=b=2", "--control=a=1", "--control=b=3"});
    ASSERT_EQ(command.action, ProfileCommand::Action::Run);
    ASSERT_EQ(command.options.controls.size(), 3u);
    EXPECT_EQ(command.options.controls[2], (ControlSetting{QStringLiteral("b"), QStringLiteral("3")}));
    // A value may itself contain '='.
    EXPECT_EQ(parse({"--control=x=a=b"}).options.controls.front().value, QStringLiteral("a=b"));
}

} // namespace
