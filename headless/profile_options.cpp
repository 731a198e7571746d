/*
 * Turns the arguments after the command's name into filled ProfileOptions, a request for help or a
 * one-line refusal. The loop in parseProfileArguments walks them from left to right, sets the bare
 * flags itself and hands the value of any other option to the entry for its name in a table of
 * readers, which checks it and stores the result. Refusals are thrown as Refused and caught in one
 * place, which drops the half-filled options. Rules that involve several options are checked after
 * the loop, so those options can come in any order.
 */
#include "headless/profile_options.h"

#include "controls/control_settings.h"
#include "headless/option_value.h"
#include "radiometry/radiometry_error.h"
#include "simulator/simulator_settings.h"
#include "trends/trend.h"

#include <QFile>
#include <QRegularExpression>

#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>

namespace dunel::profile {
namespace {

// A refused option, carried out of the reading by exception so that each
// reader stays one straight line.
struct Refused : std::runtime_error {
    // This conversion and the fromStdString in the parser's catch both use UTF-8, so a message
    // that quotes non-ASCII text comes back unchanged.
    explicit Refused(const QString &why)
        : std::runtime_error(why.toStdString())
    {
    }
};

// The highest row or column number accepted, and also the greatest width or height. A band counts
// rows, so its limit is one more: 65536 for rows 0 to 65535. These values fit in an int, which the
// casts below depend on.
constexpr std::int64_t largestPixelIndex = 65535;
// Ten years: far beyond any run, small enough to count in milliseconds.
constexpr double longestSeconds = 10.0 * 365 * 24 * 3600;

// Both bounds are inclusive and the result lies within them, so a caller whose bounds fit in an
// int can cast it without loss. With bounds 1 and 65535, 'abc' fails as no whole number and '0' as
// out of range.
std::int64_t wholeNumber(const QString &option, const QString &text, std::int64_t low, std::int64_t high)
{
    const std::optional<std::int64_t> read = capture::readWholeNumber(text);
    if (!read)
        throw Refused(QStringLiteral("%1: '%2' is not a whole number").arg(option, text));
    const std::int64_t value = *read;
    if (value < low || value > high)
        throw Refused(QStringLiteral("%1: %2 is outside %3 to %4").arg(option, text).arg(low).arg(high));
    return value;
}

// Decimal fractions only: no exponent, no inf or nan, which a typo could
// otherwise turn into an endless or empty run.
double positiveDecimal(const QString &option, const QString &text, double high)
{
    // Accepts 5, 5., .5 and +5; refuses -5, 1e3 and a lone point.
    static const QRegularExpression decimal(QStringLiteral("^[+]?([0-9]+([.][0-9]*)?|[.][0-9]+)$"));
    bool ok = decimal.match(text).hasMatch();
    const double value = ok ? text.toDouble(&ok) : 0;
    if (!ok)
        throw Refused(QStringLiteral("%1: '%2' is not a number").arg(option, text));
    // 0 and 0.00 match the pattern, so zero is turned away here; high itself is allowed.
    if (!(value > 0) || value > high)
        throw Refused(QStringLiteral("%1: %2 is outside the range above 0 up to %3").arg(option, text).arg(high));
    return value;
}

// Cuts at the first separator, so later ones stay in the second part: 'a=b=c' cut at '=' gives 'a'
// and 'b=c'. Neither part is empty on return, but what they contain is left to the caller.
std::pair<QString, QString> splitPair(const QString &option, const QString &text, QChar separator,
                                      const QString &shape)
{
    const qsizetype at = text.indexOf(separator);
    // indexOf gives -1 when the separator is absent and 0 when nothing precedes it; the second
    // test catches nothing following it. For --size, '1280', 'x720' and '1280x' all fail here.
    if (at <= 0 || at == text.size() - 1)
        throw Refused(QStringLiteral("%1: '%2' is not of the form %3").arg(option, text, shape));
    return {text.left(at), text.mid(at + 1)};
}

QSize pictureSize(const QString &text)
{
    const QString option = QStringLiteral("--size");
    // Lower case first, so that 1280X720 splits like 1280x720, into 1280 and 720.
    const auto [w, h] = splitPair(option, text.toLower(), QLatin1Char('x'), QStringLiteral("WIDTHxHEIGHT"));
    return {static_cast<int>(wholeNumber(option, w, 1, largestPixelIndex)),
            static_cast<int>(wholeNumber(option, h, 1, largestPixelIndex))};
}

// channelFromName decides which names are valid; the list in the message is separate text and has
// to be kept in step with it.
Channel channel(const QString &text)
{
    if (const auto named = channelFromName(text))
        return *named;
    throw Refused(QStringLiteral("--channel: '%1' is not one of red, green, blue, luma, max").arg(text));
}

// The match is exact, so 'CSV' is refused, unlike --pixel-format, which takes either case.
OutputFormat formatFromName(const QString &text)
{
    if (text == QLatin1String("csv"))
        return OutputFormat::Csv;
    if (text == QLatin1String("jsonl"))
        return OutputFormat::JsonLines;
    throw Refused(QStringLiteral("--format: '%1' is not csv or jsonl").arg(text));
}

// The bytes as given: a device's file name need not be valid text. What
// they name is looked at once the options are read (sourceProblem).
QByteArray source(const QByteArray &bytes)
{
    // In ProfileOptions an empty source stands for the first camera, so '--source=' has to be
    // refused here or it would pass for an option that was not given.
    if (bytes.isEmpty())
        throw Refused(QStringLiteral("--source needs a value: test, spectrum:LAMP, a device such as /dev/video0 "
                                     "or a picture or video file"));
    return bytes;
}

QString pixelFormat(const QString &text)
{
    // Spaces are let in, so a text of spaces alone matches too and needs the separate test. ' yuyv
    // ' is measured with its spaces and then stored as YUYV.
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9_ ]{1,16}$"));
    if (!name.match(text).hasMatch() || text.trimmed().isEmpty())
        throw Refused(QStringLiteral("--pixel-format: '%1' is not a format code such as YUYV or MJPG").arg(text));
    return text.trimmed().toUpper();
}

capture::ControlSetting controlSetting(const QString &text)
{
    // optionValue has already cut the argument at its first '=', so
    // --control=exposure_time_absolute=100 arrives as exposure_time_absolute=100 and is split at
    // the next one. Both parts stay text; whether the device has such a control is not looked at
    // here.
    const auto [name, value] =
        splitPair(QStringLiteral("--control"), text, QLatin1Char('='), QStringLiteral("NAME=VALUE"));
    return {name, value};
}

trends::Trend trend(const QString &text)
{
    const trends::TrendParse read = trends::parseTrend(text);
    // A failed parse leaves trend unset and gives its reason in error, so this test must come
    // before trend is dereferenced.
    if (!read.trend)
        throw Refused(QStringLiteral("--trend: ") + read.error);
    if (read.trend->kind == trends::Trend::Kind::Absorbance)
        throw Refused(QStringLiteral("--trend: absorbance needs a reference spectrum, which only the profile "
                                     "window takes"));
    return *read.trend;
}

// What single options cannot see: options that need or exclude others.
void checkTogether(const ProfileOptions &o)
{
    // Each trend is compared by its text with those before it, so a pair is met once. Output
    // columns are named by their TREND, and a repeat would give two columns the same name.
    for (std::size_t i = 0; i < o.trends.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (o.trends[i].text == o.trends[j].text)
                throw Refused(QStringLiteral("--trend=%1 is given more than once").arg(o.trends[i].text));
    // Without the values and without a trend, a line would hold only its time, seconds and
    // sequence.
    if (o.trendsOnly && o.trends.empty())
        throw Refused(QStringLiteral("--trends-only needs at least one --trend"));
    if (o.trendsOnly && o.metrics)
        throw Refused(QStringLiteral("--trends-only writes the trends alone; leave out --metrics"));
    // The reader of --mqtt-topic stores a text that ends in a slash, so an empty one here means
    // the option was not given.
    if (!o.mqttTopic.isEmpty() && !o.mqtt)
        throw Refused(QStringLiteral("--mqtt-topic needs --mqtt=HOST[:PORT]"));
}

// Every option but --source and --output is text; those two are file names,
// whose bytes go to the system as they came.
using Reader = std::function<void(ProfileOptions &, const QByteArray &)>;

// Adapts a reader of text to the table's byte signature by decoding the local 8-bit encoding.
// Decoding can alter bytes that are not valid text, which is why --source and --output are entered
// in the table without this wrapper.
Reader textReader(std::function<void(ProfileOptions &, const QString &)> read)
{
    return [read = std::move(read)](ProfileOptions &o, const QByteArray &v) { read(o, QString::fromLocal8Bit(v)); };
}

// Keys are the names as typed, dashes included, without the '='. The table is built on the first
// call and returned by reference, so that find and end() in the parser refer to the same map. A
// new option with a value needs an entry here and a line in profileUsage; if it may be repeated,
// parseProfileArguments must name it as well.
const std::map<QString, Reader> &readers()
{
    static const std::map<QString, Reader> table{
        {QStringLiteral("--source"), [](ProfileOptions &o, const QByteArray &v) { o.source = source(v); }},
        {QStringLiteral("--interval"),
         textReader([](ProfileOptions &o, const QString &v) {
             // From one millisecond to one day: 24 * 3600 * 1000 = 86,400,000.
             o.interval = std::chrono::milliseconds(wholeNumber(QStringLiteral("--interval"), v, 1, 86'400'000));
         })},
        {QStringLiteral("--count"),
         textReader([](ProfileOptions &o, const QString &v) {
             // The upper bound is the type's own largest value, so the range in effect rules out
             // only zero and below.
             o.count = wholeNumber(QStringLiteral("--count"), v, 1, std::numeric_limits<std::int64_t>::max());
         })},
        {QStringLiteral("--duration"),
         textReader([](ProfileOptions &o, const QString &v) {
             const double seconds = positiveDecimal(QStringLiteral("--duration"), v, longestSeconds);
             // Rounds to the nearest millisecond: 1.5 becomes 1500, while 0.0004 becomes 0. The
             // latter has passed as above zero, so it needs the test that follows, or a limit of
             // no length would be stored.
             o.duration = std::chrono::milliseconds(std::llround(seconds * 1000));
             if (o.duration->count() == 0)
                 throw Refused(QStringLiteral("--duration: %1 is shorter than a millisecond").arg(v));
         })},
        {QStringLiteral("--size"), textReader([](ProfileOptions &o, const QString &v) { o.size = pictureSize(v); })},
        {QStringLiteral("--pixel-format"), textReader([](ProfileOptions &o, const QString &v) { o.pixelFormat = pixelFormat(v); })},
        {QStringLiteral("--rate"),
         textReader([](ProfileOptions &o, const QString &v) { o.rate = positiveDecimal(QStringLiteral("--rate"), v, 1000); })},
        {QStringLiteral("--preset"),
         textReader([](ProfileOptions &o, const QString &v) {
             // Only a blank name is refused; spaces around a real one are kept, since v is stored
             // as typed.
             if (v.trimmed().isEmpty())
                 throw Refused(QStringLiteral("--preset: give the name of a preset"));
             o.preset = v;
         })},
        {QStringLiteral("--control"),
         textReader([](ProfileOptions &o, const QString &v) { o.controls.push_back(controlSetting(v)); })},
        {QStringLiteral("--row"),
         textReader([](ProfileOptions &o, const QString &v) {
             // Rows count from 0. Only the fixed limit applies here, because the frame's size is
             // not known while the options are read.
             o.region.row = static_cast<int>(wholeNumber(QStringLiteral("--row"), v, 0, largestPixelIndex));
         })},
        {QStringLiteral("--band"),
         textReader([](ProfileOptions &o, const QString &v) {
             // At least one row, or there would be nothing to average.
             o.region.band = static_cast<int>(wholeNumber(QStringLiteral("--band"), v, 1, largestPixelIndex + 1));
         })},
        {QStringLiteral("--columns"),
         textReader([](ProfileOptions &o, const QString &v) {
             const QString option = QStringLiteral("--columns");
             const auto [a, b] = splitPair(option, v, QLatin1Char('-'), QStringLiteral("FIRST-LAST"));
             // A single column is written 5-5. In -5-10 the first '-' has nothing before it, so
             // splitPair refuses it before either number is read.
             o.region.firstColumn = static_cast<int>(wholeNumber(option, a, 0, largestPixelIndex));
             o.region.lastColumn = static_cast<int>(wholeNumber(option, b, 0, largestPixelIndex));
             // The region already holds both ends when this throws; they are dropped with the rest
             // of the options.
             if (o.region.lastColumn < o.region.firstColumn)
                 throw Refused(QStringLiteral("--columns: %1 ends before it starts").arg(v));
         })},
        {QStringLiteral("--channel"), textReader([](ProfileOptions &o, const QString &v) { o.region.channel = channel(v); })},
        {QStringLiteral("--hdr"),
         textReader([](ProfileOptions &o, const QString &v) {
             // Recast as Refused because the parser catches only that type. runHeadlessCommand
             // calls parse outside its own try, so a RadiometryError would pass through both
             // instead of ending in exit status 2.
             try {
                 o.radiometric.hdr = radiometry::parseBracket(v.toStdString());
             } catch (const radiometry::RadiometryError &e) {
                 throw Refused(QStringLiteral("--hdr: ") + QString::fromUtf8(e.what()));
             }
         })},
        {QStringLiteral("--tone-curve"),
         textReader([](ProfileOptions &o, const QString &v) {
             // Recast for the same reason as in --hdr. Whether the curve applies at all is checked
             // after the loop, as --linear may still follow.
             try {
                 o.radiometric.toneCurve = radiometry::parseToneCurve(v.toStdString());
             } catch (const radiometry::RadiometryError &e) {
                 throw Refused(QStringLiteral("--tone-curve: ") + QString::fromUtf8(e.what()));
             }
         })},
        {QStringLiteral("--format"), textReader([](ProfileOptions &o, const QString &v) { o.format = formatFromName(v); })},
        {QStringLiteral("--trend"), textReader([](ProfileOptions &o, const QString &v) { o.trends.push_back(trend(v)); })},
        {QStringLiteral("--mqtt"),
         textReader([](ProfileOptions &o, const QString &v) {
             const auto read = mqtt::parseBrokerAddress(v);
             // The message is passed on as parseBrokerAddress worded it, without the option's name
             // put in front as --trend and --hdr do.
             if (!read.address)
                 throw Refused(read.error);
             o.mqtt = read.address;
         })},
        {QStringLiteral("--mqtt-topic"),
         textReader([](ProfileOptions &o, const QString &v) {
             // The prefix is judged as typed, before any slash is added: lab/dunel is checked in
             // that form and stored as lab/dunel/.
             if (const auto problem = mqtt::topicPrefixProblem(v))
                 throw Refused(*problem);
             // The topics are TOPIC/metadata and TOPIC/line, whichever way it was written.
             o.mqttTopic = v.endsWith(QLatin1Char('/')) ? v : v + QLatin1Char('/');
         })},
        {QStringLiteral("--output"),
         [](ProfileOptions &o, const QByteArray &v) {
             // Empty is the stored form of standard output, so an empty name is refused rather
             // than stored; only '-' may lead there.
             if (v.isEmpty())
                 throw Refused(QStringLiteral("--output needs a file name (or - for standard output)"));
             // "-" is standard output, as for most tools; ./- names a file.
             o.output = v == "-" ? QByteArray() : v;
         }},
    };
    return table;
}

} // namespace

// Reading stops at the first problem, so one message is given even when several options are wrong.
// The options returned with Help or Fail are default ones. An empty list is valid and yields Run
// with the defaults.
ProfileCommand parseProfileArguments(const QByteArrayList &arguments)
{
    ProfileCommand command;
    // Names of the single-use options met so far; flags and repeatable options do not enter it.
    std::set<QString> seen;
    try {
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            const QByteArray &argument = arguments[i];
            // Takes effect at once: '--help --bogus' shows the help, while '--bogus --help' is
            // refused first. In '--source --help' the word is consumed as the source's value and
            // does not get here.
            if (argument == "--help" || argument == "-h")
                return {ProfileCommand::Action::Help, {}, {}};
            // Matched whole, so '--metrics=1' is not taken as a flag; it goes on to the table,
            // which has no such entry, and is refused as unknown.
            if (argument == "--metrics" || argument == "--linear" || argument == "--corrected"
                || argument == "--trends-only") {
                // Refers to the option's own field, which starts false and so doubles as the
                // record of having been seen. A flag added to the condition above needs its own
                // branch here, or it would set trendsOnly.
                bool &flag = argument == "--metrics"   ? command.options.metrics
                             : argument == "--linear"  ? command.options.radiometric.linear
                             : argument == "--corrected" ? command.options.radiometric.corrected
                                                       : command.options.trendsOnly;
                if (flag)
                    throw Refused(QStringLiteral("%1 is given more than once").arg(QString::fromLatin1(argument)));
                flag = true;
                continue;
            }
            // Only the name is wanted here; optionValue searches for the same '=' again to find
            // the value.
            const qsizetype equals = argument.indexOf('=');
            const QString name = QString::fromLocal8Bit(equals < 0 ? argument : argument.left(equals));
            // Looked up before a value is taken, so an unknown last word is reported as unknown
            // and not as lacking a value.
            const auto reader = readers().find(name);
            if (reader == readers().end())
                throw Refused(QStringLiteral("unknown option '%1' (see dunel profile --help)")
                                  .arg(QString::fromLocal8Bit(argument)));
            // May move i onto the next argument, which the loop's ++i then steps past: with --row
            // 5 --band=2, i goes from 0 to 1 here and then to 2. The next argument is taken even
            // if it starts with dashes. '--row=' yields an empty value, not a missing one, and the
            // reader judges it.
            const std::optional<QByteArray> value = optionValue(arguments, i);
            if (!value)
                throw Refused(QStringLiteral("%1 needs a value").arg(name));
            const bool repeatable = name == QLatin1String("--control") || name == QLatin1String("--trend");
            // insert reports false for a name already present, so --row=5 --row=5 is refused
            // although the values agree. Repeatable options skip the insert, and their readers
            // append, which keeps the order given.
            if (!repeatable && !seen.insert(name).second)
                throw Refused(QStringLiteral("%1 is given more than once").arg(name));
            reader->second(command.options, *value);
        }
        // Tested after the loop because the option that makes active() true may come after the
        // curve: --tone-curve=srgb alone is refused, but with --linear on either side of it
        // passes.
        if (command.options.radiometric.toneCurve && !command.options.radiometric.active())
            throw Refused(QStringLiteral("--tone-curve needs --linear, --hdr or --corrected"));
        checkTogether(command.options);
    } catch (const Refused &refused) {
        return {ProfileCommand::Action::Fail, {}, QString::fromStdString(refused.what())};
    }
    // action still has its default, Run.
    return command;
}

// Fixed text followed by the help that the trends and simulator code supply for their own syntax.
// Defaults and limits in the fixed part are typed by hand: the interval of 100, for one, repeats
// ProfileOptions::interval, so a change there or in readers() must be made here too.
QString profileUsage()
{
    return QStringLiteral(
        "Usage: dunel profile [OPTION]...\n"
        "Streams the profile of one row of a camera's picture, one line per tick,\n"
        "without a window. Ctrl+C or SIGTERM ends it after the current line.\n"
        "\n"
        "Source and camera format:\n"
        "  --source=test|/dev/videoN|spectrum:LAMP[,KEY=VALUE...]|FILE\n"
        "                             the test pattern, a V4L2 capture device, the\n"
        "                             simulated spectrometer (below), or a picture\n"
        "                             (30 frames per second) or video file (looped)\n"
        "                             (default: the first camera found); test:restart=N\n"
        "                             puts a restart marker every N rows of MCUs in the\n"
        "                             test pattern's JPEG frames, as many UVC cameras do\n"
        "  --size=WxH                 picture size, e.g. 1280x720\n"
        "  --pixel-format=FOURCC      e.g. YUYV, MJPG, NV12\n"
        "  --rate=FPS                 frames per second, e.g. 30\n"
        "  --preset=NAME              set the controls of the device's preset NAME in the\n"
        "                             instrument store (saved from the Source dialog or\n"
        "                             the profile window), before any --control\n"
        "  --control=NAME=VALUE       set a device control by its V4L2 name (repeatable,\n"
        "                             applied in order), e.g. --control=auto_exposure=1\n"
        "                             --control=exposure_time_absolute=100; a menu\n"
        "                             control also takes its entry's name\n"
        "Timing:\n"
        "  --interval=MS              one line every MS milliseconds (default 100)\n"
        "  --count=N                  stop after N lines\n"
        "  --duration=SECONDS         stop after this long (default: until interrupted)\n"
        "Sampling:\n"
        "  --row=N                    the row to sample (default 120)\n"
        "  --band=H                   average H rows from row N down (default 1)\n"
        "  --columns=A-B              first and last column (default 0-320)\n"
        "  --channel=red|green|blue|luma|max   what to read of each pixel (default red)\n"
        "Output:\n"
        "  --format=csv|jsonl         (default csv)\n"
        "  --output=FILE              write to FILE instead of standard output (- is\n"
        "                             standard output)\n"
        "  --metrics                  add the colour metrics of each line (x, y, u_prime,\n"
        "                             v_prime, cct_k, duv, cri_ra, peak_nm), read on the\n"
        "                             stored wavelength calibration of the device at\n"
        "                             its frame size (none: exit 1)\n"
        "Light instead of camera codes (floats; a '#' line gives each column's\n"
        "wavelength on the stored calibration):\n"
        "  --linear                   linear signal, a fraction of full scale: every\n"
        "                             pixel through the inverse tone curve\n"
        "  --hdr=N,RATIO              N exposures (2 to 8), each RATIO times the one\n"
        "                             before from the camera's own, merged per column\n"
        "                             (clipped and near-black samples left out)\n"
        "  --corrected                relative spectral irradiance (maximum 1): linear,\n"
        "                             less the stored dark, divided by the stored\n"
        "                             response (no calibration or response: exit 1)\n"
        "  --tone-curve=linear|srgb|power:G   the camera's tone curve (default: the\n"
        "                             stored measured one, else srgb)\n"
        "  --trend=TREND              add a column of TREND's value of each line's\n"
        "                             profile, named by TREND (repeatable, in order):\n"
        "                             its ranges in nm on the stored wavelength\n"
        "                             calibration of the device, in columns without one\n"
        "                             (the metadata's trend unit says which)\n"
        "  --trends-only              lines of time, seconds, sequence and the trends,\n"
        "                             without the values (for long logs)\n"
        "  --mqtt=HOST[:PORT]         also publish to this MQTT broker (port 1883\n"
        "                             unless given): the header on TOPIC/metadata,\n"
        "                             retained, and each line on TOPIC/line; while the\n"
        "                             broker is away lines are dropped, not kept\n"
        "  --mqtt-topic=TOPIC         the topics' start (default dunel/DEVICE)\n"
        "  -h, --help                 show this help and exit\n"
        "\n"
        "Each line: UTC time, seconds since the first line, the frame's sequence\n"
        "number (a repeat means the frame had not changed), then one value per\n"
        "column; a column beyond the frame is empty (csv) or null (jsonl).\n"
        "Exit status: 0 when done or interrupted, 1 when the camera is missing or\n"
        "fails, 2 for a bad option or control.\n"
        "\n"
        "TREND is one of\n") + trends::trendGrammar() + QStringLiteral("\n") + simulator::simulatorHelp();
}

} // namespace dunel::profile
