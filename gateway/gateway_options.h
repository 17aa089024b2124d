// The gateway's command line.
#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <optional>

namespace gateway {

struct GatewayOptions {
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = 8080;
    QString cacheDir;         // default: the user's cache folder
    int cacheMinutes = 60;
    QString contact;
    QString feedsFile;        // user feed table; default: feeds.json in the config folder
    bool checkFeeds = false;
    bool help = false;
    bool version = false;
};

// Parses the arguments (without the program name). On a bad option returns nothing
// and sets `error` to a line for the user.
std::optional<GatewayOptions> parseOptions(const QStringList &arguments, QString *error);

QString usage();

} // namespace gateway
