/*
 * Hands parseCommandLine lists of raw arguments and checks what comes back: the action, the
 * platform and display it noted, and the text of a refusal. The option spellings are one table,
 * run row by row, and the usage text is searched for option names. For device paths a symlink in a
 * temporary directory makes the parser's answer tell whether the path arrived byte for byte.
 */
#include "app/command_line.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using dunel::app::CommandLine;
using dunel::app::parseCommandLine;

namespace {

TEST(CommandLine, LetsQtsOwnOptionsThroughAndNotesPlatformAndDisplay)
{
    struct Case {
        QByteArrayList arguments;
        CommandLine::Action action;
        QByteArray platform, display;
        const char *error; // part of the refusal
    };
    const Case cases[] = {
        {{"-platform", "offscreen", "--source=test"}, CommandLine::Action::Run, "offscreen", "", ""},
        {{"--platform", "xcb", "-display", ":3"}, CommandLine::Action::Run, "xcb", ":3", ""},
        {{"--display", ":4", "-style", "Fusion", "-style=Fusion", "--stylesheet=a.qss", "-reverse"},
         CommandLine::Action::Run, "", ":4", ""},
        {{"-qwindowgeometry", "10x10", "-geometry", "5x5", "-title", "t", "-name", "n", "-session", "s"},
         CommandLine::Action::Run, "", "", ""},
        // The value of a Qt option is never read as one of ours.
        {{"-title", "--source=nonsense"}, CommandLine::Action::Run, "", "", ""},
        {{"-platform"}, CommandLine::Action::Fail, "", "", "-platform needs a value"},
        {{"-platformx", "y"}, CommandLine::Action::Fail, "", "", "unknown option '-platformx'"},
        {{"-sync"}, CommandLine::Action::Fail, "", "", "unknown option '-sync'"},
        // Left over by GStreamer's own parsing: not one of its options.
        {{"--gst-bogus"}, CommandLine::Action::Fail, "", "", "unknown option '--gst-bogus'"},
        {{"-platform", "offscreen", "--help"}, CommandLine::Action::Help, "", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CommandLine got = parseCommandLine(c.arguments);
        EXPECT_EQ(got.action, c.action);
        // The help row gives -platform offscreen and still expects an empty platform: a Help
        // result does not carry the option ahead of it.
        EXPECT_EQ(got.platform, c.platform);
        EXPECT_EQ(got.display, c.display);
        EXPECT_TRUE(got.error.contains(QLatin1String(c.error))) << got.error.toStdString();
    }
}

TEST(CommandLine, HelpNamesTheQtAndGStreamerOptions)
{
    const QString text = dunel::app::usage();
    for (const char *word : {"--source=test", "-platform", "-display", "-style", "--gst-debug"})
        EXPECT_TRUE(text.contains(QLatin1String(word))) << word;
}

// A file name is bytes: one that is not valid UTF-8 must reach the system
// unchanged, not as the replacement character.
TEST(CommandLine, DevicePathReachesTheSystemAsTheBytesGiven)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The literal is split because a hex escape takes in the hex digits after it: \xff written
    // against cam would read on into c and a. The byte 0xff occurs in no valid UTF-8 text.
    const QByteArray path = QFile::encodeName(dir.path()) + "/\xff" "cam";
    // /dev/null exists but is no camera, so the refusal "not a video device" shows that the link
    // was found under its exact bytes; a changed name would be reported as missing.
    ASSERT_EQ(::symlink("/dev/null", path.constData()), 0);
    const QByteArray missing = QFile::encodeName(dir.path()) + "/\xfe" "cam";

    const CommandLine present = parseCommandLine({"--source=" + path});
    EXPECT_EQ(present.action, CommandLine::Action::Fail);
    EXPECT_TRUE(present.error.endsWith(QLatin1String(": not a video device"))) << present.error.toStdString();

    // The value is a separate argument here and joined by = above, so both spellings have to carry
    // the raw byte.
    const CommandLine absent = parseCommandLine({"--source", missing});
    EXPECT_EQ(absent.action, CommandLine::Action::Fail);
    EXPECT_TRUE(absent.error.contains(QLatin1String("No such file"))) << absent.error.toStdString();
}

} // namespace
