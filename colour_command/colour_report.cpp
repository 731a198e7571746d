/*
 * Formats one set of colour metrics either as aligned text rows or as a JSON object. Both forms
 * read the same optional fields and compute no metric themselves; they differ in how they show a
 * gap and in precision. The table rounds each figure to a fixed number of decimals, while the JSON
 * carries the doubles as they are. Small helpers carry an absent value through to its dash or
 * null.
 */
#include "colour_command/colour_report.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <optional>

namespace dunel::colour_command {

namespace {

using colour::withDecimals;

// Gives an explicit null for a missing value, so the key stays in the object and a reader need not
// test for its presence.
QJsonValue number(const std::optional<double> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// Calls f only when from holds something, so the lambdas in metricsJson can read members without
// checking. An empty from gives an empty result, which number then turns into null.
template <typename T, typename F> std::optional<double> field(const std::optional<T> &from, F f)
{
    return from ? std::optional<double>(f(*from)) : std::nullopt;
}

void row(std::string &out, const char *name, const std::string &value)
{
    // The name is padded to 22 columns to align the values. A row holds at most 159 characters,
    // newline included, so text of open length, such as a note, is appended to the output directly
    // instead.
    char text[160];
    std::snprintf(text, sizeof text, "%-22s %s\n", name, value.c_str());
    out += text;
}

} // namespace

std::string metricsTable(const colour::ColourMetrics &m)
{
    std::string out;
    const std::string none = "-";
    // Missing XYZ values leave their row out altogether, unlike the metrics from x y down, which
    // keep the row and show a dash.
    if (m.xyz)
        row(out, "XYZ (2 deg, Y = 100)",
            withDecimals(m.xyz->X, 3) + " " + withDecimals(m.xyz->Y, 3) + " " + withDecimals(m.xyz->Z, 3));
    if (m.xyz10)
        row(out, "XYZ (10 deg, Y = 100)",
            withDecimals(m.xyz10->X, 3) + " " + withDecimals(m.xyz10->Y, 3) + " " + withDecimals(m.xyz10->Z, 3));
    row(out, "x y", m.xy ? withDecimals(m.xy->x, 5) + " " + withDecimals(m.xy->y, 5) : none);
    row(out, "x10 y10", m.xy10 ? withDecimals(m.xy10->x, 5) + " " + withDecimals(m.xy10->y, 5) : none);
    row(out, "u' v'", m.uvPrime ? withDecimals(m.uvPrime->u, 5) + " " + withDecimals(m.uvPrime->v, 5) : none);
    row(out, "CCT", m.cct ? withDecimals(m.cct->kelvin, 0) + " K" : none);
    // Duv belongs to the same result as the CCT, so the two rows are filled or dashed together.
    row(out, "Duv", m.cct ? withDecimals(m.cct->duv, 5) : none);
    row(out, "CRI Ra", m.rendering ? withDecimals(m.rendering->ra, 1) : none);
    if (m.rendering) {
        std::string special;
        // The separator goes before each value except the first, so the row has no trailing blank.
        for (std::size_t i = 0; i < m.rendering->r.size(); ++i)
            special += (i ? " " : "") + withDecimals(m.rendering->r[i], 0);
        row(out, "CRI R1-R14", special);
    }
    row(out, "peak", m.peak ? withDecimals(m.peak->peakNm, 2) + " nm" : none);
    row(out, "centroid", m.peak ? withDecimals(m.peak->centroidNm, 2) + " nm" : none);
    // Two conditions, because a peak can exist without a width: when the spectrum ends before
    // falling to half on one side, peak and centroid are printed and only this row is a dash.
    row(out, "FWHM", m.peak && m.peak->fwhmNm ? withDecimals(*m.peak->fwhmNm, 2) + " nm" : none);
    // A complementary wavelength is shown in the same row under another label, so the label has to
    // be read along with the number. Without a result the row is labelled as dominant.
    row(out, m.dominant && m.dominant->complementary ? "complementary" : "dominant wavelength",
        m.dominant ? withDecimals(m.dominant->nm, 1) + " nm" : none);
    row(out, "purity", m.dominant ? withDecimals(m.dominant->purity, 3) : none);
    row(out, "extrapolated", m.extrapolated ? "yes" : "no");
    for (const auto &note : m.notes)
        out += "note: " + note + "\n";
    return out;
}

std::string metricsJson(const colour::ColourMetrics &m, const std::string &file, const std::string &units)
{
    // QJsonObject keeps its keys sorted, so the order of the assignments below does not set the
    // order in the output.
    QJsonObject o;
    o["file"] = QString::fromStdString(file);
    o["units"] = units.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(QString::fromStdString(units));
    o["X"] = number(field(m.xyz, [](const auto &t) { return t.X; }));
    o["Y"] = number(field(m.xyz, [](const auto &t) { return t.Y; }));
    o["Z"] = number(field(m.xyz, [](const auto &t) { return t.Z; }));
    o["X10"] = number(field(m.xyz10, [](const auto &t) { return t.X; }));
    o["Y10"] = number(field(m.xyz10, [](const auto &t) { return t.Y; }));
    o["Z10"] = number(field(m.xyz10, [](const auto &t) { return t.Z; }));
    o["x"] = number(field(m.xy, [](const auto &c) { return c.x; }));
    o["y"] = number(field(m.xy, [](const auto &c) { return c.y; }));
    o["x10"] = number(field(m.xy10, [](const auto &c) { return c.x; }));
    o["y10"] = number(field(m.xy10, [](const auto &c) { return c.y; }));
    o["u_prime"] = number(field(m.uvPrime, [](const auto &c) { return c.u; }));
    o["v_prime"] = number(field(m.uvPrime, [](const auto &c) { return c.v; }));
    o["cct_k"] = number(field(m.cct, [](const auto &c) { return c.kelvin; }));
    o["duv"] = number(field(m.cct, [](const auto &c) { return c.duv; }));
    o["cri_ra"] = number(field(m.rendering, [](const auto &r) { return r.ra; }));
    // Without a rendering result cri_r is null rather than an empty array, in line with the other
    // missing metrics.
    if (m.rendering) {
        QJsonArray special;
        for (const double r : m.rendering->r)
            special.append(r);
        o["cri_r"] = special;
    } else {
        o["cri_r"] = QJsonValue(QJsonValue::Null);
    }
    o["peak_nm"] = number(field(m.peak, [](const auto &p) { return p.peakNm; }));
    o["centroid_nm"] = number(field(m.peak, [](const auto &p) { return p.centroidNm; }));
    // The width is itself optional, so null here means either no peak or a peak whose width could
    // not be found.
    o["fwhm_nm"] = number(m.peak ? m.peak->fwhmNm : std::nullopt);
    o["dominant_nm"] = number(field(m.dominant, [](const auto &d) { return d.nm; }));
    // Three states: true, false, or null when there is no dominant wavelength to describe.
    o["dominant_complementary"] = m.dominant ? QJsonValue(m.dominant->complementary) : QJsonValue(QJsonValue::Null);
    o["purity"] = number(field(m.dominant, [](const auto &d) { return d.purity; }));
    o["extrapolated"] = m.extrapolated;
    QJsonArray notes;
    for (const auto &note : m.notes)
        notes.append(QString::fromStdString(note));
    o["notes"] = notes;
    // The compact form holds no line breaks, so each report is exactly one line.
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString() + "\n";
}

} // namespace dunel::colour_command
