/*
 * Translates typed control names and values into what a device takes, and writes them. Names and
 * menu labels are compared in one reduced spelling, and each value is checked against the
 * control's type, range, step or menu before it is written. A text that does not fit is thrown
 * internally as a Refusal; the public functions catch it and return its reason as text.
 * readControlValue only interprets a value, while applyControlSettings also finds the control and
 * writes to it.
 */
#include "controls/control_settings.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <exception>

namespace dunel::capture {
namespace {

QString menuChoices(const std::vector<MenuEntry> &entries)
{
    QStringList choices;
    for (const auto &entry : entries)
        choices << QStringLiteral("%1 (%2)").arg(entry.index).arg(entry.label);
    return choices.join(QStringLiteral(", "));
}

// Not derived from std::exception, so the catch clauses can tell a text that does not fit from an
// error raised by the device.
struct Refusal {
    QString why;
};

// Looks for the text as an index first and as a label second. On an integer menu with entries 0
// (30) and 1 (60), "1" matches an index and "60" only a label, yet both return 1.
std::int64_t menuValue(ControlDevice &device, const ControlInfo &control, const QString &text)
{
    const auto entries = device.menu(control.id);
    const auto number = readWholeNumber(text);
    for (const auto &entry : entries) {
        // A text that reads as a number is compared with indices only in this loop. Other text
        // matches a label regardless of case, or in its reduced spelling: aperture_priority_mode
        // finds "Aperture Priority Mode".
        if (number ? entry.index == *number
                   : (entry.label.compare(text, Qt::CaseInsensitive) == 0
                      || v4l2ControlName(entry.label) == v4l2ControlName(text)))
            return entry.index;
    }
    // An integer menu's entries read as numbers: 30 picks the entry "30".
    if (number && control.type == ControlType::IntegerMenu)
        for (const auto &entry : entries)
            if (readWholeNumber(entry.label) == number)
                return entry.index;
    throw Refusal{QStringLiteral("'%1' is not on its menu: %2").arg(text, menuChoices(entries))};
}

// Returns the number to write or throws a Refusal. It does not look at readOnly or inactive; that
// is left to the caller.
std::int64_t valueFor(ControlDevice &device, const ControlInfo &control, const QString &text)
{
    switch (control.type) {
    case ControlType::Menu:
    case ControlType::IntegerMenu:
        return menuValue(device, control, text);
    case ControlType::Boolean: {
        const QString word = text.toLower();
        if (word == QLatin1String("1") || word == QLatin1String("true") || word == QLatin1String("on"))
            return 1;
        if (word == QLatin1String("0") || word == QLatin1String("false") || word == QLatin1String("off"))
            return 0;
        throw Refusal{QStringLiteral("'%1' is not 0 or 1").arg(text)};
    }
    case ControlType::Button:
        if (text != QLatin1String("1"))
            throw Refusal{QStringLiteral("it is a button: press it with 1")};
        return 1;
    case ControlType::Integer:
        break;
    }
    const auto number = readWholeNumber(text);
    if (!number)
        throw Refusal{QStringLiteral("'%1' is not a whole number").arg(text)};
    if (*number < control.minimum || *number > control.maximum)
        throw Refusal{QStringLiteral("%1 is outside %2 to %3").arg(*number).arg(control.minimum).arg(control.maximum)};
    // Steps count from the minimum, not from 0: with minimum 10 and step 5, 15 passes and 12 is
    // refused. Testing for a step above 1 first also keeps a step of 0 out of the remainder.
    if (control.step > 1 && (*number - control.minimum) % control.step != 0)
        throw Refusal{QStringLiteral("%1 is not on its steps of %2 from %3")
                          .arg(*number)
                          .arg(control.step)
                          .arg(control.minimum)};
    return *number;
}

QString knownNames(const std::vector<ControlInfo> &controls)
{
    QStringList names;
    for (const auto &control : controls)
        names << v4l2ControlName(control.name);
    return names.isEmpty() ? QStringLiteral("it has none") : QStringLiteral("it has ") + names.join(QStringLiteral(", "));
}

} // namespace

QString v4l2ControlName(const QString &displayName)
{
    QString name;
    // Remembers that characters were skipped. The underscore is written only once another kept
    // character follows, so "Gain, (Auto) " becomes gain_auto, with one underscore for the run and
    // none at the end.
    bool gap = false;
    for (const QChar c : displayName) {
        // Letters and digits outside ASCII count as a gap: "Café 2" becomes caf_2.
        if (c.isLetterOrNumber() && c.unicode() < 0x80) {
            if (gap && !name.isEmpty())
                name += QLatin1Char('_');
            gap = false;
            name += c.toLower();
        } else {
            gap = true;
        }
    }
    return name;
}

ReadControlValue readControlValue(ControlDevice &device, const ControlInfo &control, const QString &text)
{
    // Only a Refusal becomes a result; an exception from reading the device's menu passes on to
    // the caller.
    try {
        return {valueFor(device, control, text), {}};
    } catch (const Refusal &refusal) {
        return {std::nullopt, refusal.why};
    }
}

std::optional<QString> applyControlSettings(ControlDevice &device, const std::vector<ControlSetting> &settings)
{
    // Stops at the first setting that fails. Those before it have already been written and are not
    // undone.
    for (const auto &setting : settings) {
        const QString wanted = v4l2ControlName(setting.name);
        // Fetched inside the loop because the range check below must use the limits as the
        // previous write left them.
        const std::vector<ControlInfo> controls = device.controls();
        const auto control = std::find_if(controls.begin(), controls.end(),
                                          [&](const ControlInfo &c) { return v4l2ControlName(c.name) == wanted; });
        if (control == controls.end())
            return QStringLiteral("control '%1': the device has no such control (%2)")
                .arg(setting.name, knownNames(controls));
        const QString named = QStringLiteral("control %1=%2").arg(wanted, setting.value);
        try {
            if (control->readOnly)
                throw Refusal{QStringLiteral("it is read-only")};
            // valueFor runs before setValue, so a text that does not fit never reaches the device.
            device.setValue(control->id, valueFor(device, *control, setting.value));
        } catch (const Refusal &refusal) {
            return named + QStringLiteral(": ") + refusal.why;
        } catch (const std::exception &e) {
            return named + QStringLiteral(": the device refused it (") + QString::fromUtf8(e.what()) + QLatin1Char(')');
        }
    }
    return std::nullopt;
}

std::optional<std::int64_t> readWholeNumber(const QString &text)
{
    static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
    bool ok = digits.match(text).hasMatch();
    // The pattern does not limit the length, so toLongLong still has to clear ok for numbers
    // beyond 64 bits: 9223372036854775808, one past the largest, gives nothing.
    const std::int64_t value = ok ? text.toLongLong(&ok, 10) : 0;
    return ok ? std::optional(value) : std::nullopt;
}

} // namespace dunel::capture
