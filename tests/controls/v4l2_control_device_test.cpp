/*
 * Tests the V4L2 control device against a driver played by a table in memory. The fixture opens a
 * plain file as the video node and routes the device's ioctls to the table through playedDriver,
 * so enumeration, menus, reads and writes run without hardware. Tests change the table, or have
 * the driver answer with interruptions or as if unplugged, and then look at what the device
 * returns, what it throws and what reached the table. The last test uses no table and opens paths
 * that are not video devices. The hook has to be set before a device is built and cleared before
 * the fixture goes.
 */
#include "controls/v4l2_control_device.h"

#include "device/capture_error.h"

#include "fixtures/played_driver.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

using dunel::capture::CaptureError;
using dunel::capture::ControlInfo;
using dunel::capture::ControlType;
using dunel::capture::V4l2ControlDevice;

namespace {

// One control as the driver holds it. The query structure is handed out as it stands, so a test
// changes what the device is told by editing its fields. The value is kept in 64 bits whatever the
// control's type.
struct FakeControl {
    v4l2_query_ext_ctrl query{};
    std::int64_t value = 0;
    std::map<std::uint32_t, std::string> menu; // index -> name
    std::map<std::uint32_t, std::int64_t> integerMenu;
};

// A driver after the kernel's control framework: enumeration by NEXT_CTRL,
// per-class `which`, clamping of integers, EACCES for read-only and
// write-only access.
struct FakeDriver {
    std::vector<FakeControl> controls;
    // Counted down by one per ioctl of any kind, so 3 means that the next three calls fail and the
    // fourth gets its answer.
    int interruptions = 0; // EINTRs to answer before the next real answer
    bool gone = false;
    // Counts the interrupted and failed calls too, so the difference between two readings is the
    // full number of ioctls made.
    int calls = 0;

    // Gives a pointer into the vector, or null for an unknown id. The pointer holds as long as no
    // control is added or removed.
    FakeControl *find(std::uint32_t id)
    {
        const auto it = std::find_if(controls.begin(), controls.end(),
                                     [id](const FakeControl &c) { return c.query.id == id; });
        return it == controls.end() ? nullptr : &*it;
    }

    // Fails the way ioctl does, with -1 as the result and the reason in errno.
    int fail(int err)
    {
        errno = err;
        return -1;
    }

    int handle(unsigned long request, void *arg)
    {
        ++calls;
        // Comes before everything else, as a signal can interrupt any request. The request has no
        // effect, so the caller can simply repeat it.
        if (interruptions > 0) {
            --interruptions;
            return fail(EINTR);
        }
        if (gone)
            return fail(ENODEV);
        switch (request) {
        // Succeeds without filling in the structure. It is enough for the device to accept the
        // node.
        case VIDIOC_QUERYCAP:
            return 0;
        case VIDIOC_QUERY_EXT_CTRL: {
            auto *q = static_cast<v4l2_query_ext_ctrl *>(arg);
            // Either flag starts the walk, and both are masked off to get the id to go on from.
            // The fake does not tell the two apart, so arrays and strings turn up along with the
            // plain controls.
            constexpr std::uint32_t next = V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND;
            const std::uint32_t id = q->id & ~next;
            const FakeControl *found = nullptr;
            // Picks the smallest id above the one given, so the table need not be sorted. Starting
            // from 0 gives the lowest control; after Brightness, 0x00980900, comes Contrast,
            // 0x00980901. When nothing is left, the EINVAL below ends the walk.
            if (q->id & next) {
                for (const FakeControl &c : controls)
                    if (c.query.id > id && (!found || c.query.id < found->query.id))
                        found = &c;
            } else {
                found = find(id);
            }
            if (!found)
                return fail(EINVAL);
            *q = found->query;
            return 0;
        }
        case VIDIOC_QUERYMENU: {
            auto *m = static_cast<v4l2_querymenu *>(arg);
            const FakeControl *c = find(m->id);
            if (!c)
                return fail(EINVAL);
            // Named entries and integer entries are kept in separate maps, because the name and
            // the value share a union in v4l2_querymenu and just one of them can be filled in.
            if (const auto it = c->menu.find(m->index); it != c->menu.end()) {
                std::memset(m->name, 0, sizeof m->name);
                // The copy is cut to the size of the field, and the clearing before it supplies
                // the end of a shorter name. A name that fills the field would have no terminating
                // zero.
                std::memcpy(m->name, it->second.data(), std::min(it->second.size(), sizeof m->name));
                return 0;
            }
            if (const auto it = c->integerMenu.find(m->index); it != c->integerMenu.end()) {
                m->value = it->second;
                return 0;
            }
            // An index without an entry is refused even inside the control's range, which is how a
            // driver shows a hole in its menu.
            return fail(EINVAL);
        }
        case VIDIOC_G_EXT_CTRLS:
        case VIDIOC_S_EXT_CTRLS: {
            auto *cs = static_cast<v4l2_ext_controls *>(arg);
            // The fake handles one control per call; a request with several is refused as a whole.
            if (cs->count != 1)
                return fail(EINVAL);
            v4l2_ext_control &x = cs->controls[0];
            FakeControl *c = find(x.id);
            // which may be 0 or the class of the id, which is the id with its lower 16 bits
            // cleared: 0x00f0f001 belongs to 0x00f00000. A class that does not match is refused.
            if (!c || (cs->which != 0 && cs->which != V4L2_CTRL_ID2WHICH(x.id)))
                return fail(EINVAL);
            // value and value64 share a union, so the control's type decides which one counts.
            // Both directions use this same choice.
            const bool wide = c->query.type == V4L2_CTRL_TYPE_INTEGER64;
            if (request == VIDIOC_G_EXT_CTRLS) {
                if (c->query.flags & V4L2_CTRL_FLAG_WRITE_ONLY)
                    return fail(EACCES);
                if (wide)
                    x.value64 = c->value;
                else
                    x.value = static_cast<std::int32_t>(c->value);
                return 0;
            }
            if (c->query.flags & V4L2_CTRL_FLAG_READ_ONLY)
                return fail(EACCES);
            std::int64_t v = wide ? x.value64 : x.value;
            // Menus are refused and not clamped: 3 is within 1 to 4 for the control Menu but has
            // no entry. Integer menus do not pass through this check and are clamped like
            // integers.
            if (c->query.type == V4L2_CTRL_TYPE_MENU && !c->menu.count(static_cast<std::uint32_t>(v)))
                return fail(EINVAL);
            // An integer outside its range is moved to the nearest end without an error, so 300
            // would become 255 for Brightness. std::clamp needs the minimum to be no greater than
            // the maximum, so a control with a reversed range must not be written.
            v = std::clamp<std::int64_t>(v, c->query.minimum, c->query.maximum);
            // Pressing a button succeeds but leaves nothing to read back.
            if (c->query.type != V4L2_CTRL_TYPE_BUTTON)
                c->value = v;
            return 0;
        }
        default:
            // The kernel's answer to an ioctl that a device does not know.
            return fail(ENOTTY);
        }
    }
};

} // namespace

namespace {

// Describes a single-valued control that starts at its default. Menus and array dimensions have no
// parameter here and are added afterwards.
FakeControl ctrl(std::uint32_t id, std::uint32_t type, const char *name, std::int64_t min, std::int64_t max,
                 std::uint64_t step, std::int64_t def, std::uint32_t flags = 0)
{
    FakeControl c;
    c.query.id = id;
    c.query.type = type;
    std::strncpy(c.query.name, name, sizeof c.query.name);
    c.query.minimum = min;
    c.query.maximum = max;
    c.query.step = step;
    c.query.default_value = def;
    c.query.flags = flags;
    c.query.elems = 1;
    c.query.elem_size = type == V4L2_CTRL_TYPE_INTEGER64 ? 8 : 4;
    c.value = def;
    return c;
}

// The class sits in the upper 16 bits, so or-ing a number below 0x10000 into it gives a control of
// that class.
constexpr std::uint32_t kVividClass = 0x00f00000;
// An unscoped enum with a fixed type, so the names can be passed where a 32-bit id is expected.
// The name Disabled refers to the state of the control in the table; its id is that of the hue.
enum : std::uint32_t {
    Brightness = V4L2_CID_BRIGHTNESS,
    Contrast = V4L2_CID_CONTRAST,
    AutoGain = V4L2_CID_AUTOGAIN,
    Gain = V4L2_CID_GAIN,
    Disabled = V4L2_CID_HUE,
    AutoExposure = V4L2_CID_EXPOSURE_AUTO,
    PanRelative = V4L2_CID_PAN_RELATIVE,
    Button = kVividClass | 0xf000,
    Int64 = kVividClass | 0xf001,
    Text = kVividClass | 0xf002,
    Bits = kVividClass | 0xf003,
    Array = kVividClass | 0xf004,
    Menu = kVividClass | 0xf005,
    IntMenu = kVividClass | 0xf006,
    Grabbed = kVividClass | 0xf007,
};
// 2 to the power of 40, which is 1099511627776. Its lower 32 bits are all zero, so a value cut to
// 32 bits is easy to notice.
constexpr std::int64_t kWide = std::int64_t{1} << 40;

// Modelled on vivid: named user and vivid classes, test controls of every
// type, and a camera control without a class entry of its own.
std::vector<FakeControl> vividTable()
{
    // Seventeen entries, of which the device should list eleven. The two class headings, the
    // disabled hue, the string, the bitmask and the array are there to be left out.
    std::vector<FakeControl> t{
        ctrl(V4L2_CID_USER_CLASS, V4L2_CTRL_TYPE_CTRL_CLASS, "User Controls", 0, 0, 0, 0,
             V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_WRITE_ONLY),
        ctrl(Brightness, V4L2_CTRL_TYPE_INTEGER, "Brightness", 0, 255, 1, 128, V4L2_CTRL_FLAG_SLIDER),
        ctrl(Contrast, V4L2_CTRL_TYPE_INTEGER, "Contrast", -50, 50, 5, 0),
        ctrl(AutoGain, V4L2_CTRL_TYPE_BOOLEAN, "Gain, Automatic", 0, 1, 1, 1, V4L2_CTRL_FLAG_UPDATE),
        ctrl(Gain, V4L2_CTRL_TYPE_INTEGER, "Gain", 0, 255, 1, 100, V4L2_CTRL_FLAG_INACTIVE | V4L2_CTRL_FLAG_VOLATILE),
        ctrl(Disabled, V4L2_CTRL_TYPE_INTEGER, "Hue", -128, 127, 1, 0, V4L2_CTRL_FLAG_DISABLED),
        ctrl(AutoExposure, V4L2_CTRL_TYPE_MENU, "Auto Exposure", 0, 3, 1, 0, V4L2_CTRL_FLAG_UPDATE),
        ctrl(PanRelative, V4L2_CTRL_TYPE_INTEGER, "Pan, Relative", -100, 100, 1, 0, V4L2_CTRL_FLAG_WRITE_ONLY),
        ctrl(kVividClass | 1, V4L2_CTRL_TYPE_CTRL_CLASS, "Vivid Controls", 0, 0, 0, 0,
             V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_WRITE_ONLY),
        ctrl(Button, V4L2_CTRL_TYPE_BUTTON, "Button", 0, 0, 0, 0, V4L2_CTRL_FLAG_WRITE_ONLY),
        ctrl(Int64, V4L2_CTRL_TYPE_INTEGER64, "Integer 64 Bits", -kWide, kWide, 1, 0),
        ctrl(Text, V4L2_CTRL_TYPE_STRING, "String", 2, 4, 1, 0, V4L2_CTRL_FLAG_HAS_PAYLOAD),
        ctrl(Bits, V4L2_CTRL_TYPE_BITMASK, "Bitmask", 0, 0x8000250f, 0, 0x80000000),
        ctrl(Array, V4L2_CTRL_TYPE_INTEGER, "Integer 32 Bits Array", 0, 255, 1, 0, V4L2_CTRL_FLAG_HAS_PAYLOAD),
        ctrl(Menu, V4L2_CTRL_TYPE_MENU, "Menu", 1, 4, 1, 2),
        ctrl(IntMenu, V4L2_CTRL_TYPE_INTEGER_MENU, "Integer Menu", 0, 2, 1, 1),
        ctrl(Grabbed, V4L2_CTRL_TYPE_BOOLEAN, "Has Crop", 0, 1, 1, 1, V4L2_CTRL_FLAG_GRABBED),
    };
    for (FakeControl &c : t) {
        // The type of the array is plain integer, so its dimensions, element count and payload
        // flag are what set it apart from a control with one value.
        if (c.query.id == Array) {
            c.query.nr_of_dims = 1;
            c.query.dims[0] = 4;
            c.query.elems = 4;
        }
        if (c.query.id == AutoExposure)
            c.menu = {{0, "Auto Mode"}, {1, "Manual Mode"}, {2, "Shutter Priority Mode"}, {3, "Aperture Priority Mode"}};
        if (c.query.id == Menu) // vivid skips index 3 of its menu
            c.menu = {{1, "Menu Item 1"}, {2, "Menu Item 2"}, {4, "Menu Item 4"}};
        // The second entry does not fit in 32 bits and the third is negative, so both the width
        // and the sign have to survive.
        if (c.query.id == IntMenu)
            c.integerMenu = {{0, 1}, {1, 1'000'000'000'000}, {2, -3}};
    }
    return t;
}

// GoogleTest builds a new fixture for each test, so every test starts with a fresh table and an
// unused counter, and changes to the table do not carry over.
class V4l2ControlDeviceTest : public testing::Test {
protected:
    QTemporaryDir dir;
    QString node;
    FakeDriver fake{vividTable()};

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // An empty ordinary file is enough for the device to open. It has to exist on disk, since
        // only the ioctls are played and the path is really opened.
        node = dir.filePath(QStringLiteral("video0"));
        QFile f(node);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A table plays the driver behind the device's ioctls.
        playedDriver = [this](unsigned long request, void *arg) { return fake.handle(request, arg); };
    }
    // The function captures this fixture, so leaving it in place would let a later ioctl reach a
    // destroyed object. It would also answer for the files in the last test, which has no fixture.
    void TearDown() override { playedDriver = nullptr; }

    // Runs f and gives the message of the CaptureError it throws. Without one, the test is marked
    // as failed and an empty string is returned, so the caller's own checks still run. Other
    // exceptions pass through.
    template <typename F>
    QString errorOf(F &&f)
    {
        try {
            f();
        } catch (const CaptureError &e) {
            return QString::fromUtf8(e.what());
        }
        ADD_FAILURE() << "no CaptureError";
        return {};
    }
};

TEST_F(V4l2ControlDeviceTest, ListsTheEditableControlsWithTheirClassAndFlags)
{
    V4l2ControlDevice device(QFile::encodeName(node));
    const std::vector<ControlInfo> list = device.controls();

    struct Expected {
        std::uint32_t id;
        ControlType type;
        const char *className;
        std::int64_t min, max, step, def;
        bool readOnly, inactive, updatesOthers;
    };
    // In the order of the ids. Three values differ from a plain copy of the table: the button's
    // step of 0 becomes 1, a grabbed control counts as read-only, and the camera controls get a
    // class name although the table has no heading for them. Write-only controls are listed as
    // writable.
    const Expected expected[] = {
        {Brightness, ControlType::Integer, "User Controls", 0, 255, 1, 128, false, false, false},
        {Contrast, ControlType::Integer, "User Controls", -50, 50, 5, 0, false, false, false},
        {AutoGain, ControlType::Boolean, "User Controls", 0, 1, 1, 1, false, false, true},
        {Gain, ControlType::Integer, "User Controls", 0, 255, 1, 100, false, true, false},
        {AutoExposure, ControlType::Menu, "Camera Controls", 0, 3, 1, 0, false, false, true},
        {PanRelative, ControlType::Integer, "Camera Controls", -100, 100, 1, 0, false, false, false},
        {Button, ControlType::Button, "Vivid Controls", 0, 0, 1, 0, false, false, false},
        {Int64, ControlType::Integer, "Vivid Controls", -kWide, kWide, 1, 0, false, false, false},
        {Menu, ControlType::Menu, "Vivid Controls", 1, 4, 1, 2, false, false, false},
        {IntMenu, ControlType::IntegerMenu, "Vivid Controls", 0, 2, 1, 1, false, false, false},
        {Grabbed, ControlType::Boolean, "Vivid Controls", 0, 1, 1, 1, true, false, false},
    };
    // Stops the test here on a mismatch, because the loop below uses the same index for both
    // lists.
    ASSERT_EQ(list.size(), std::size(expected));
    for (std::size_t i = 0; i < list.size(); ++i) {
        const ControlInfo &got = list[i];
        const Expected &want = expected[i];
        SCOPED_TRACE(got.name.toStdString());
        EXPECT_EQ(got.id, want.id);
        EXPECT_EQ(got.type, want.type);
        // The class is worked out from the id: auto-exposure, 0x009a0901, belongs to 0x009a0000.
        EXPECT_EQ(got.controlClass, want.id & 0x0fff0000u);
        EXPECT_EQ(got.className, QString::fromUtf8(want.className));
        EXPECT_EQ(got.minimum, want.min);
        EXPECT_EQ(got.maximum, want.max);
        EXPECT_EQ(got.step, want.step);
        EXPECT_EQ(got.defaultValue, want.def);
        EXPECT_EQ(got.readOnly, want.readOnly);
        EXPECT_EQ(got.inactive, want.inactive);
        EXPECT_EQ(got.updatesOthers, want.updatesOthers);
    }
    EXPECT_EQ(list[0].name, QStringLiteral("Brightness"));
}

TEST_F(V4l2ControlDeviceTest, MenusSkipTheIndicesTheDriverRefuses)
{
    V4l2ControlDevice device(QFile::encodeName(node));
    // Turns the entries into pairs, so a whole menu can be compared at once, indices included.
    const auto labels = [&device](std::uint32_t id) {
        std::vector<std::pair<std::int64_t, QString>> got;
        for (const auto &e : device.menu(id))
            got.emplace_back(e.index, e.label);
        return got;
    };
    using Entries = std::vector<std::pair<std::int64_t, QString>>;
    // The range is 1 to 4, but the driver refuses 3. The entries after the hole must still be
    // there, and keep their own indices.
    EXPECT_EQ(labels(Menu), (Entries{{1, "Menu Item 1"}, {2, "Menu Item 2"}, {4, "Menu Item 4"}}));
    EXPECT_EQ(labels(IntMenu), (Entries{{0, "1"}, {1, "1000000000000"}, {2, "-3"}}));
    // Asking for the menu of a plain integer gives an empty list, not an error.
    EXPECT_TRUE(device.menu(Brightness).empty());
}

// Menu ranges a fuzzed camera gave: at the top of 64 bits, and a million
// entries. Asking stays within the 32-bit indices and the entry cap.
TEST_F(V4l2ControlDeviceTest, OddMenuRangesAreAskedBoundedly)
{
    V4l2ControlDevice device(QFile::encodeName(node));
    struct Case {
        std::int64_t min, max;
        int mostCalls;
    };
    // The 1 stands for looking up the control, the rest for its entries. A range of 0 to 1,000,000
    // may cost at most 1 + 1024 calls, and a reversed range such as 5 to -5 none beyond the
    // lookup.
    const Case cases[] = {
        {std::numeric_limits<std::int64_t>::max() - 2, std::numeric_limits<std::int64_t>::max(), 2},
        {0, 1'000'000, 1 + 1024},
        {5, -5, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.min);
        fake.find(Menu)->query.minimum = c.min;
        fake.find(Menu)->query.maximum = c.max;
        // Taken after the table is changed and just before the menu is read, so the calls made for
        // earlier cases do not count.
        const int before = fake.calls;
        EXPECT_NO_THROW(device.menu(Menu));
        EXPECT_LE(fake.calls - before, c.mostCalls);
    }
}

TEST_F(V4l2ControlDeviceTest, ReadsAndWritesValuesOfEveryWidth)
{
    V4l2ControlDevice device(QFile::encodeName(node));
    device.controls();
    EXPECT_EQ(device.value(Brightness), 128);
    device.setValue(Brightness, 200);
    EXPECT_EQ(device.value(Brightness), 200);
    device.setValue(Contrast, -40);
    EXPECT_EQ(device.value(Contrast), -40);
    // Needs all 64 bits: cut to 32 bits, this value would be 3. The added 3 also gives the lower
    // half something to lose.
    device.setValue(Int64, -kWide + 3);
    EXPECT_EQ(device.value(Int64), -kWide + 3);
    // The last entry, beyond the hole at 3.
    device.setValue(Menu, 4);
    EXPECT_EQ(device.value(Menu), 4);
    device.setValue(Button, 1);
    // The table marks the button write-only, so the fake would refuse the read with EACCES. The 0
    // therefore comes from the device and not from the driver.
    EXPECT_EQ(device.value(Button), 0);
    // Write-only: the driver cannot say, the default stands in.
    device.setValue(PanRelative, 10);
    EXPECT_EQ(device.value(PanRelative), 0);

    // Without a listing first the device looks the control up itself.
    V4l2ControlDevice fresh(QFile::encodeName(node));
    // Both devices talk to the same table, so the second one sees what the first wrote. It has to
    // learn that this control is 64 bits wide before it can read it correctly.
    EXPECT_EQ(fresh.value(Int64), -kWide + 3);

    // The device has to repeat the ioctl until it gets a real answer; passing on the first EINTR
    // would throw here.
    fake.interruptions = 3;
    EXPECT_EQ(device.value(Brightness), 200);
    fake.interruptions = 2;
    device.setValue(Brightness, 7);
    // Read from the table and not through the device, so this shows that the repeated write
    // arrived.
    EXPECT_EQ(fake.find(Brightness)->value, 7);
}

TEST_F(V4l2ControlDeviceTest, RefusalsNameTheDeviceTheControlAndTheReason)
{
    V4l2ControlDevice device(QFile::encodeName(node));
    device.controls();
    // Set after the listing, so what the device was told earlier does not include the flag and the
    // refusal has to come from the driver's answer.
    fake.find(Gain)->query.flags |= V4L2_CTRL_FLAG_READ_ONLY;
    struct Case {
        const char *what;
        std::function<void()> act;
        QStringList words;
    };
    // The cases share one table and run in order. "Unplugged" has to stay last, since it makes
    // every later ioctl fail with ENODEV. The unknown control has no name to show, so its id is
    // expected in the message.
    const Case cases[] = {
        {"read-only", [&] { device.setValue(Gain, 1); }, {"Gain", "Permission denied"}},
        {"not in the menu", [&] { device.setValue(Menu, 3); }, {"Menu", "3", "Invalid argument"}},
        {"too wide for 32 bits", [&] { device.setValue(Brightness, kWide); }, {"Brightness", "out of range"}},
        {"no such control", [&] { device.value(0x00981234); }, {"0x00981234"}},
        {"button", [&] {
             fake.find(Button)->query.flags |= V4L2_CTRL_FLAG_READ_ONLY;
             device.setValue(Button, 1);
         },
         {"trigger", "Button"}},
        {"unplugged", [&] {
             fake.gone = true;
             device.controls();
         },
         {"No such device"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString message = errorOf(c.act);
        // The path has to be in every message, as several cameras may be connected and the
        // control's name does not tell them apart.
        EXPECT_TRUE(message.contains(node)) << message.toStdString();
        for (const QString &w : c.words)
            EXPECT_TRUE(message.contains(w)) << message.toStdString();
    }
    // The value that was too wide must not have been written in any form: cut to 32 bits it would
    // have set 0, and clamped it would have set 255. The table is read directly, as the device is
    // gone by now.
    EXPECT_EQ(fake.find(Brightness)->value, 128);
}

TEST(V4l2ControlDevice, RefusesWhatIsNoVideoDeviceNamingThePath)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString plainFile = dir.filePath(QStringLiteral("video0"));
    {
        // The inner block closes the file before the device opens it. Its name looks like a video
        // node, so the refusal has to rest on what the file is and not on what it is called.
        QFile f(plainFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    struct Case {
        QString path;
        const char *reason;
    };
    // Two stages are covered. The missing path and the directory fail when they are opened, while
    // the null device and the plain file can be opened but do not answer as video devices.
    const Case cases[] = {
        {dir.filePath(QStringLiteral("video9")), "No such file"},
        {QStringLiteral("/dev/null"), "not a V4L2 video device"},
        {plainFile, "not a V4L2 video device"},
        {dir.path(), "Cannot open"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        try {
            V4l2ControlDevice device(QFile::encodeName(c.path));
            // Reached if the constructor accepts the path. The refusal has to come at construction
            // and not at the first use of a control.
            ADD_FAILURE() << "opened";
        } catch (const CaptureError &e) {
            const QString message = QString::fromUtf8(e.what());
            EXPECT_TRUE(message.contains(c.path)) << e.what();
            EXPECT_TRUE(message.contains(QLatin1String(c.reason))) << e.what();
        }
    }
}

} // namespace
