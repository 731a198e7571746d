#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <optional>
#include <vector>

namespace dunel::app {

// One of Qt's platform plugins: a name it answers to and its file.
struct PlatformPlugin {
    QByteArray name;
    QString file;
};

// The platform plugins where Qt will look for them (QT_QPA_PLATFORM_PLUGIN_PATH,
// then the "platforms" folder of each plugin path), by the names in their
// metadata, read without loading them. Needs no QCoreApplication.
std::vector<PlatformPlugin> findPlatformPlugins();

// requested: a platform in Qt's syntax ("name:options", several separated
// by ';', of which Qt takes the first that starts). Nothing when one of its
// plugins is there and loads, else one line saying which platforms there are:
// Qt itself would abort the process with five lines.
std::optional<QString> platformPluginProblem(const QByteArray &requested, const std::vector<PlatformPlugin> &plugins);

} // namespace dunel::app
