// The controls the user set, written again to a camera that came back: the
// automatics before the values they gate, each value read back, and every
// value not in force named with its reason.

#include "controls/remembered_controls.h"

#include "fixtures/webcam_controls.h"

#include <gtest/gtest.h>

#include <linux/videodev2.h>

namespace {

using dunel::capture::ControlMemory;
using dunel::capture::ControlType;
using dunel::capture::RememberingControlDevice;
using dunel::capture::restoreControls;
using dunel::test::FakeControlDevice;
using dunel::test::controlInfo;
using dunel::test::webcamControls;

// Exposure time can be set by hand under the first of these and is inactive under the second, so
// the tests below turn on which one the camera holds.
constexpr std::int64_t manual = V4L2_EXPOSURE_MANUAL, aperturePriority = V4L2_EXPOSURE_APERTURE_PRIORITY;

// A camera as uvcvideo shows one just plugged in: auto-exposure in aperture
// priority, so the exposure time is inactive until it goes to manual.
FakeControlDevice returnedCamera()
{
    // The second argument leaves automatic white balance on, as the tests of presets show with the
    // same fixture.
    return webcamControls(aperturePriority, true);
}

// The memory of a run in which the user set these, in this order.
ControlMemory setInOrder(FakeControlDevice &camera, std::initializer_list<std::pair<std::uint32_t, std::int64_t>> values)
{
    // The camera supplies just the description of each control; nothing is written to it. Words
    // are remembered for auto-exposure alone, and the other controls pass an empty string, so they
    // are reported by number.
    ControlMemory memory;
    for (const auto &[id, value] : values)
        memory.remember(camera.at(id).info, value, id == V4L2_CID_EXPOSURE_AUTO ? QStringLiteral("Manual Mode") : QString());
    return memory;
}

TEST(RestoreControls, AutomaticsGoFirstThenWhatTheyGateAndEveryValueIsReadBack)
{
    // This camera serves both to fill the memory and as the one restored to, which works because
    // filling the memory leaves its values untouched.
    FakeControlDevice camera = returnedCamera();
    // Gain and exposure first: in that order the exposure time would meet an
    // automatic that is still on.
    const ControlMemory memory = setInOrder(camera, {{V4L2_CID_GAIN, 77},
                                                     {V4L2_CID_EXPOSURE_ABSOLUTE, 300},
                                                     {V4L2_CID_EXPOSURE_AUTO, manual}});
    const auto outcome = restoreControls(camera, memory);
    using Write = FakeControlDevice::Write;
    // Auto-exposure was remembered last but is written first, because it makes the exposure time
    // active. The gain and the exposure time keep the order in which they were set.
    EXPECT_EQ(camera.writes, (std::vector<Write>{{V4L2_CID_EXPOSURE_AUTO, manual},
                                                 {V4L2_CID_GAIN, 77},
                                                 {V4L2_CID_EXPOSURE_ABSOLUTE, 300}}));
    // The lines follow the order of writing. The first uses the remembered words "Manual Mode",
    // the others their numbers.
    EXPECT_EQ(outcome.restored, (QStringList{QStringLiteral("Auto Exposure Manual Mode"), QStringLiteral("Gain 77"),
                                                      QStringLiteral("Exposure Time, Absolute 300")}));
    EXPECT_TRUE(outcome.refused.empty());
    EXPECT_EQ(camera.at(V4L2_CID_EXPOSURE_ABSOLUTE).value, 300);
}

TEST(RestoreControls, ValuesNotInForceAreNamedWithTheirReason)
{
    // refused holds a whole line, which is compared for equality, so a change in the wording of a
    // reason has to be made here too.
    struct Case {
        const char *what;
        std::function<void(FakeControlDevice &)> camera;
        QString refused; // the line for the exposure time or the gain
    };
    // Each case spoils a fresh camera in one way. With auto-exposure refused, the camera stays in
    // aperture priority and the exposure time cannot become active. The last case erases the entry
    // at position 2, which counts on the gain being third in the fixture's table.
    const Case cases[] = {
        {"the camera refuses the gain",
         [](FakeControlDevice &c) { c.refused.insert(V4L2_CID_GAIN); },
         QStringLiteral("Gain 77: fake device refused 77 for Gain")},
        {"the automatic stays on, so the exposure time stays inactive",
         [](FakeControlDevice &c) { c.refused.insert(V4L2_CID_EXPOSURE_AUTO); },
         QStringLiteral("Exposure Time, Absolute 300: still inactive")},
        {"the camera rounds the gain",
         [](FakeControlDevice &c) {
             // Assigning this hook replaces any the camera had, so it also has to make the
             // exposure time active when auto-exposure goes to manual. Without that the exposure
             // time would stay inactive in a case that is about the gain.
             c.onWrite = [](FakeControlDevice &d, std::uint32_t id, std::int64_t value) {
                 if (id == V4L2_CID_EXPOSURE_AUTO)
                     d.at(V4L2_CID_EXPOSURE_ABSOLUTE).info.inactive = value != manual;
                 // Leaves 80 where 77 was written, as a camera with coarser steps might. The write
                 // itself succeeds, so the difference shows only when the value is read back.
                 if (id == V4L2_CID_GAIN)
                     d.at(id).value = 80;
             };
         },
         QStringLiteral("Gain 77: reads back 80")},
        {"the camera came back without the gain",
         [](FakeControlDevice &c) { c.table.erase(c.table.begin() + 2); },
         QStringLiteral("Gain 77: the camera no longer has it")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The memory is taken from an unspoiled camera, so it holds the same three controls in all
        // the cases, even where the returned camera lacks the gain.
        FakeControlDevice original = returnedCamera();
        const ControlMemory memory = setInOrder(original, {{V4L2_CID_EXPOSURE_AUTO, manual},
                                                           {V4L2_CID_EXPOSURE_ABSOLUTE, 300},
                                                           {V4L2_CID_GAIN, 77}});
        FakeControlDevice camera = returnedCamera();
        c.camera(camera);
        const auto outcome = restoreControls(camera, memory);
        ASSERT_FALSE(outcome.refused.empty());
        // Searches the whole list because one fault can put more than one control there: a refused
        // automatic also keeps back the exposure time it gates.
        EXPECT_NE(std::find(outcome.refused.begin(), outcome.refused.end(), c.refused), outcome.refused.end())
            << outcome.refused.front().toStdString();
        // Checks that no remembered value goes missing: each of the three has to be accounted for
        // as restored or refused.
        EXPECT_EQ(outcome.restored.size() + outcome.refused.size(), memory.entries().size());
    }
}

TEST(RememberingControlDevice, KeepsTheLastValueTheDeviceTookOfEachControlButNoButtonPress)
{
    FakeControlDevice base = returnedCamera();
    base.table.push_back({controlInfo(V4L2_CID_DO_WHITE_BALANCE, "Do White Balance", ControlType::Button), 0, {}});
    // Makes the last write below fail, to see whether a value that was not taken is remembered.
    base.refused.insert(V4L2_CID_AUTO_WHITE_BALANCE);
    auto memory = std::make_shared<ControlMemory>();
    // The device gets its own copy of base, so the button and the refusal have to be added before
    // this line. The memory is shared, which lets the test read what the device records.
    RememberingControlDevice device(std::make_unique<FakeControlDevice>(base), memory);

    // The gain is set twice with another control in between, to tell updating an entry from adding
    // a second one.
    device.setValue(V4L2_CID_GAIN, 50);
    device.setValue(V4L2_CID_EXPOSURE_AUTO, manual);
    device.setValue(V4L2_CID_GAIN, 77);
    device.setValue(V4L2_CID_DO_WHITE_BALANCE, 1);
    // The refusal still reaches the caller as an exception; the remembering device does not
    // swallow it.
    EXPECT_THROW(device.setValue(V4L2_CID_AUTO_WHITE_BALANCE, 0), dunel::capture::CaptureError);

    // Five writes leave two entries: the two for the gain share one, and the button press and the
    // refused write leave none.
    ASSERT_EQ(memory->entries().size(), 2u);
    EXPECT_EQ(memory->entries()[0].id, static_cast<std::uint32_t>(V4L2_CID_GAIN));
    // The later value replaces 50, but the gain keeps its place ahead of auto-exposure, where it
    // was first set.
    EXPECT_EQ(memory->entries()[0].value, 77);
    EXPECT_EQ(memory->entries()[1].id, static_cast<std::uint32_t>(V4L2_CID_EXPOSURE_AUTO));
    // This mark and the words are recorded by the device at the time of the write, as the test
    // passes it just an id and a number.
    EXPECT_TRUE(memory->entries()[1].gatesOthers);
    EXPECT_EQ(memory->entries()[1].shown, QStringLiteral("Manual Mode"));
}

} // namespace
