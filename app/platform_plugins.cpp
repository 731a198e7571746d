/*
 * Lists the Qt platform plugins on disk and tests whether a requested one can be loaded. The list
 * comes from plugin metadata and keeps the order of the folders searched; the test walks the
 * request in its own order and stops at the first plugin that loads. Names are lower-cased on both
 * sides, so the comparison ignores case.
 */
#include "app/platform_plugins.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>

#include <algorithm>

namespace dunel::app {

std::vector<PlatformPlugin> findPlatformPlugins()
{
    QStringList folders = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &root : QCoreApplication::libraryPaths())
        folders << root + QStringLiteral("/platforms");
    std::vector<PlatformPlugin> plugins;
    for (const QString &folder : folders) {
        const QDir dir(folder);
        // A folder that does not exist gives an empty list and is passed over without an error.
        for (const QString &entry : dir.entryList({QStringLiteral("*.so")}, QDir::Files)) {
            const QString file = dir.filePath(entry);
            const QJsonObject meta = QPluginLoader(file).metaData().value(QLatin1String("MetaData")).toObject();
            // A plugin with several keys gets one entry for each, all with the same file. A
            // library without such metadata yields an empty array and adds nothing.
            for (const auto key : meta.value(QLatin1String("Keys")).toArray())
                plugins.push_back({key.toString().toLower().toUtf8(), file});
        }
    }
    return plugins;
}

std::optional<QString> platformPluginProblem(const QByteArray &requested, const std::vector<PlatformPlugin> &plugins)
{
    QStringList reasons;
    for (const QByteArray &entry : requested.split(';')) {
        const qsizetype colon = entry.indexOf(':');
        const QByteArray name = (colon < 0 ? entry : entry.left(colon)).trimmed().toLower();
        if (name.isEmpty())
            continue;
        // Takes the first entry of that name, so a copy in an earlier folder hides later ones,
        // even if it then fails to load.
        const auto plugin = std::find_if(plugins.begin(), plugins.end(),
                                         [&](const PlatformPlugin &p) { return p.name == name; });
        if (plugin == plugins.end()) {
            reasons << QStringLiteral("\"%1\" is not installed").arg(QString::fromLocal8Bit(name));
            continue;
        }
        QPluginLoader loader(plugin->file);
        // Loading for real also brings out missing dependent libraries, which the metadata does
        // not show. The loader's destructor does not unload the plugin.
        if (loader.load())
            return std::nullopt;
        reasons << QStringLiteral("\"%1\" does not load (%2)").arg(QString::fromLocal8Bit(name), loader.errorString());
    }
    // Happens when the request holds only separators or options, such as ";".
    if (reasons.isEmpty())
        reasons << QStringLiteral("\"%1\" names none").arg(QString::fromLocal8Bit(requested));
    QStringList names;
    for (const PlatformPlugin &plugin : plugins)
        names << QString::fromUtf8(plugin.name);
    names.sort();
    // The same name can come from several folders; the message shows it once.
    names.removeDuplicates();
    // Both texts go in through one arg() call, so a "%2" inside a loader's message is not taken
    // for a placeholder.
    return QStringLiteral("the platform %1; available: %2")
        .arg(reasons.join(QStringLiteral(", ")),
             names.isEmpty() ? QStringLiteral("none (Qt's platform plugins are not installed)")
                             : names.join(QStringLiteral(", ")));
}

} // namespace dunel::app
