/*
 * Parses text tables of spectral lines and picks out one lamp's rows. linesOf() filters
 * builtInLines(), which reads the embedded resource through readLineTable() on first use and keeps
 * the result, so a fault in that table surfaces at the first lookup.
 */
#include "spectral_lines/line_table.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

namespace dunel::spectral_lines {

std::vector<TableLine> readLineTable(const QString &text)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    std::vector<TableLine> lines;
    const QStringList rows = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // Cutting the comment before trimming makes a comment-only row empty, so it is skipped
        // like a blank one.
        const QString row = rows[i].section(QLatin1Char('#'), 0, 0).trimmed();
        if (row.isEmpty())
            continue;
        const QStringList fields = row.split(blanks);
        bool nmOk = false, intensityOk = false;
        TableLine line;
        if (fields.size() >= 4) {
            line.lamp = fields[0].toLower();
            line.nm = fields[1].toDouble(&nmOk);
            line.intensity = fields[2].toDouble(&intensityOk);
            // The emitter may hold blanks: the fields from the fourth on are joined again, each
            // run of blanks becoming one space.
            line.emitter = fields.mid(3).join(QLatin1Char(' '));
        }
        if (!nmOk || !intensityOk || !(line.nm > 0) || !(line.intensity > 0))
            throw LineTableError(QStringLiteral("line table, line %1: '%2' is not \"lamp nm intensity emitter\"")
                                    .arg(i + 1)
                                    .arg(rows[i]));
        lines.push_back(std::move(line));
    }
    return lines;
}

const std::vector<TableLine> &builtInLines()
{
    static const std::vector<TableLine> table = [] {
        QFile file(QStringLiteral(":/spectral_lines/spectral_lines.txt"));
        if (!file.open(QIODevice::ReadOnly))
            throw LineTableError(QStringLiteral("the built-in line table is missing"));
        return readLineTable(QString::fromUtf8(file.readAll()));
    }();
    return table;
}

// The comparison is exact and the table's names are lower case, so lamp must be too. An unknown
// lamp gives an empty list.
std::vector<TableLine> linesOf(const QString &lamp)
{
    std::vector<TableLine> rows;
    for (const TableLine &row : builtInLines())
        if (row.lamp == lamp)
            rows.push_back(row);
    return rows;
}

} // namespace dunel::spectral_lines
