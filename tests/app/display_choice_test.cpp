/*
 * Checks which Qt platform choosePlatform settles on for a requested platform and a set of display
 * servers, or how it refuses. The servers are handed in as plain values, so the rows need no
 * running X server or Wayland compositor. Each row is one call whose platform, note and refusal
 * are compared together.
 */
#include "app/display_choice.h"

#include <gtest/gtest.h>

using dunel::app::choosePlatform;
using dunel::app::DisplayServers;

namespace {

TEST(DisplayChoice, PrefersX11AndRefusesWhereNothingAnswers)
{
    // In order: the X display name, whether it answers, whether a Wayland compositor runs, and
    // whether Qt has its Wayland plugin.
    const DisplayServers none{"", false, false, false};
    const DisplayServers deadX{":9", false, false, false};
    const DisplayServers x{":0", true, false, false};
    const DisplayServers both{":0", true, true, true};
    const DisplayServers waylandOnly{"", false, true, true};
    const DisplayServers waylandNoPlugin{"", false, true, false};
    struct Case {
        const char *what;
        QByteArray requested;
        DisplayServers servers;
        // Empty on a refusal, and also when a requested platform can stand as it is; the error
        // tells the two apart.
        QByteArray platform;
        const char *note;  // part of the note, "" for none
        const char *error; // part of the refusal, "" for none
    };
    // In a requested list one live entry is enough: wayland;xcb passes with X alone. offscreen and
    // vnc pass with no server at all.
    const Case cases[] = {
        {"X11 alone", "", x, "xcb", "", ""},
        {"Wayland desktop with XWayland", "", both, "xcb", "XWayland", ""},
        {"Wayland without X", "", waylandOnly, "wayland", "stored positions", ""},
        {"Wayland without Qt's plugin", "", waylandNoPlugin, "", "", "qt6-wayland"},
        {"no DISPLAY", "", none, "", "", "DISPLAY is not set"},
        {"dead X server", "", deadX, "", "", "X display :9 does not answer"},
        {"chosen wayland, none running", "wayland", deadX, "", "", "no Wayland compositor"},
        {"chosen wayland, running", "wayland", both, "", "", ""},
        {"chosen xcb, dead", "xcb", deadX, "", "", ":9 does not answer"},
        {"chosen xcb with options", "xcb:nograb", x, "", "", ""},
        {"chosen list, second answers", "wayland;xcb", x, "", "", ""},
        {"chosen offscreen", "offscreen", none, "", "", ""},
        {"chosen vnc with options", "vnc:size=800x600", none, "", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto got = choosePlatform(c.requested, c.servers);
        EXPECT_EQ(got.platform, c.platform);
        // !*c.note is true for "", whose first character is the terminator. Any text contains "",
        // so this line is what demands an empty note, and the next one checks the wording.
        EXPECT_EQ(got.note.isEmpty(), !*c.note) << got.note.toStdString();
        EXPECT_TRUE(got.note.contains(QLatin1String(c.note))) << got.note.toStdString();
        EXPECT_EQ(got.error.isEmpty(), !*c.error) << got.error.toStdString();
        EXPECT_TRUE(got.error.contains(QLatin1String(c.error))) << got.error.toStdString();
        if (!got.error.isEmpty()) { // says how to run it, on one line
            EXPECT_TRUE(got.error.contains(QLatin1String("desktop session")));
            EXPECT_TRUE(got.error.contains(QLatin1String("'dunel profile'")));
            EXPECT_FALSE(got.error.contains(QLatin1Char('\n')));
        }
    }
}

} // namespace
