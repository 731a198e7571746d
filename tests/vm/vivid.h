#pragma once

// vivid, the kernel's virtual camera driver, as the test VM loads it: the
// parameters its CMake declaration gave it, its first capture node, its own
// controls and its picture, and the guards of a test that needs a camera or
// udev where it is not (the test binaries are built on every machine).

#include <QFile>
#include <QString>

#include <cstdint>
#include <string>

// The parameters vivid was loaded with, as tests/vm/CMakeLists.txt passes
// them into the guest (DUNEL_VIVID_PARAMS), for a test that loads it again.
inline std::string vividParameters()
{
    return qEnvironmentVariable("DUNEL_VIVID_PARAMS").toStdString();
}

// vivid's first capture node.
inline const QString camera = QStringLiteral("/dev/video0");

// vivid's own controls (drivers/media/test-drivers/vivid/vivid-ctrls.c).
inline constexpr std::uint32_t vividTestPattern = 0x00f0f000;
inline constexpr std::uint32_t vividOsdTextMode = 0x00f0f001;
inline constexpr std::uint32_t vividDisconnect = 0x00f0f041;
// "Counters Only": one line of text at rows 16..31 that changes every frame;
// the full text reaches down to row 120 at 640×480.
inline constexpr std::int32_t osdCountersOnly = 1;

// Red of vivid's 75% colour bars, left to right: white, yellow, cyan,
// green, magenta, red, blue, black, each an eighth of the width.
inline constexpr int barReds[8] = {191, 191, 0, 0, 191, 191, 0, 0};
// YUV→RGB conversion rounding.
inline constexpr int levelTolerance = 6;

// Skips the test where there is no camera node: outside the test VM.
#define SKIP_WITHOUT_CAMERA()                                                                                          \
    if (!QFile::exists(camera))                                                                                        \
    GTEST_SKIP() << "no V4L2 camera here (these tests run in the vivid VM)"

// Skips the test where udev has not started: GStreamer's V4L2 device provider
// lists only the devices udev knows (tests/vm/with_udev.sh starts it).
#define SKIP_WITHOUT_UDEV()                                                                                            \
    if (!QFile::exists(QStringLiteral("/run/udev/data")))                                                              \
    GTEST_SKIP() << "no udev database: the V4L2 device provider sees no devices (run through with_udev.sh)"
